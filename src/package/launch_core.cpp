// The rules of a setup run that need no system.
#include "package/launch_core.h"

#include "package/packx.h"
#include "util/utils.h"

namespace kx {

namespace {

std::string WithTrailingBackslash(const std::string& folder) {
    // An empty folder gives "\"; a folder already ending in "\" is returned as it is.
    return !folder.empty() && folder.back() == '\\' ? folder : folder + "\\";
}

}  // namespace

std::string FormatMB(double bytes) {
    // A NaN (a failed size query gone wrong) counts as nothing, like a negative count.
    if (!(bytes > 0)) bytes = 0;
    const double mb = bytes != 0 ? bytes / 1048576.0 : 0;
    // Exactly 10 MB or exactly 1 MB takes two decimals: 10485760 bytes gives "10.00", and 524288
    // bytes gives "0.500".
    const int decimals = mb > 10 ? 1 : (mb < 1 ? 3 : 2);
    return RealText(mb, decimals, false);
}

std::string RunTagOf(uint32_t threadId) { return "_" + IntToStr(threadId); }

std::string EngineAtomNameOf(const std::string& runTag) { return kEngineAtomPrefix + runTag; }

std::string EngineDialogClassOf(const std::string& runTag) { return kEngineDialogClassPrefix + runTag; }

std::string RemoveSwitchText(const std::string& command, const std::string& switchName) {
    if (switchName.empty()) return command;
    const size_t at = command.find(switchName);
    if (at == std::string::npos) return command;
    // The search starts after the switch's own "/", so `next` is the following switch: in "a
    // /SpanCdLvl=2 /b" the switch is at 2, next at 15, and 13 bytes go.
    const size_t next = command.find('/', at + 1);
    std::string result = command;
    result.erase(at, next == std::string::npos ? std::string::npos : next - at);
    return result;
}

EngineCommand BuildEngineCommand(const std::string& targetFolder, const std::string& mainLine,
                                 const std::string& params, const std::string& runTag, const std::string& exePath,
                                 bool agentPackage) {
    std::string program = mainLine;
    std::string allParams = params;
    const size_t star = mainLine.find('*');
    if (star != std::string::npos) {
        program = Trim(mainLine.substr(0, star));
        // With params "/Y" and main line "Engine.exe* /X" the program is "Engine.exe" and the
        // parameters are "/Y /X"; with empty params the outer Trim drops the leading blank.
        allParams = Trim(params + " " + Trim(mainLine.substr(star + 1)));
    }
    EngineCommand result;
    result.program = WithTrailingBackslash(targetFolder) + program;
    std::string command = result.program;
    if (!allParams.empty()) command += " " + allParams;
    command += " /TH_ID=" + runTag;
    // The test runs on the whole built command, so an /OriginExe= given in params or in the main
    // line keeps the stub's own from being added.
    if (command.find("/OriginExe=") == std::string::npos) command += " /OriginExe=\"" + exePath + "\"";
    if (agentPackage) command += " /AutoUpdateProg";
    // The span copy's own switches are no business of the engine.
    command = RemoveSwitchText(command, "/SpanCdLvl=");
    // Each removal runs on the finished command and takes only the first occurrence, so a switch
    // that came in through params is removed too.
    command = RemoveSwitchText(command, "/SpanDiskFName1=");
    result.commandLine = command;
    return result;
}

std::string TempDriveOf(const std::string& folder) {
    if (folder.empty()) return "";
    return UpperCase(folder.substr(0, 1)) + ":";
}

// Written as a negated less-than so that a NaN on either side also counts as short; equal counts
// are short as well.
bool TempSpaceShort(double required, double freeBytes) { return !(required < freeBytes); }

std::string TempSpaceQuestionText(const LangLookup& lang, const std::string& folder, bool showTempNotice,
                                  double required, double freeBytes) {
    std::string text;
    if (showTempNotice) text = lang("s2", "Korvex will extract files to your Temp Drive (<DRIVE>)<P>");
    // On a short drive the warning replaces the notice rather than following it; with neither, no
    // question is shown.
    if (TempSpaceShort(required, freeBytes)) text = lang("s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>");
    if (text.empty()) return "";
    text += lang("s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>");
    text += lang("s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>");
    text += lang("s6", "<P>Continue with Setup?<P>");
    // Placeholders are filled only after all texts are joined, so any language text may use any of
    // them.
    text = ReplaceText(text, "<DRIVE>", TempDriveOf(folder));
    text = ReplaceText(text, "<SPACE_REQ>", FormatMB(required));
    text = ReplaceText(text, "<SPACE_AVAIL>", FormatMB(freeBytes));
    return text;
}

std::string DownloadQuestionText(const LangLookup& lang, int64_t setupFileSize) {
    const std::string text =
        lang("s11",
             "<b>INTERNET DOWNLOAD</b><p><p>Korvex will download the Setup File from the Internet...<p>Please make "
             "sure your Internet connection is properly set.<p><p>Continue with Setup?<p><P>Size: <SIZE> MB<P>");
    return ReplaceText(text, "<SIZE>", FormatMB(static_cast<double>(setupFileSize)));
}

std::string NoConnectionText(const LangLookup& lang, const std::string& systemError) {
    std::string text = lang("s12", "No valid Internet Connection.<p>Can not Download File!");
    if (!systemError.empty()) text += "<P><P>" + systemError;
    return text;
}

std::string SetupBaseLocation(const std::string& setupBaseUrl, const std::string& exeFolder, bool alwaysDownload,
                              bool fileNextToStub) {
    // A download is chosen whenever the package asks for it or no file of that name lies next to
    // the stub.
    if (alwaysDownload || !fileNextToStub) return setupBaseUrl;
    std::string folder = exeFolder;
    // A root such as "C:\" keeps its backslash: "C:" alone would name the current folder of C:.
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    // Example: "C:\Setup\\" gives "C:\Setup", while "C:\" stays "C:\".
    return folder;
}

std::string LocalSetupFilePath(const std::string& base, const std::string& name) {
    return WithTrailingBackslash(base) + name;
}

std::string SetupFileUrl(const std::string& base, const std::string& name) { return base + "/" + name; }

std::string AgentExeFromRunningFile(const std::string& fileBytes) {
    std::string bytes = fileBytes;
    uint64_t end = GetPackageEnd(bytes);
    // The cut needs a package end inside the file and an excess below 10000 bytes: with end 1000
    // in a 1500-byte file, the last 500 bytes are dropped.
    if (end > 0 && end < bytes.size() && bytes.size() - end < 10000) bytes.resize(static_cast<size_t>(end));
    // With end 0, or an end past the data, the data's size is used, so the flag goes five bytes
    // before the end of the data.
    if (end == 0 || end > bytes.size()) end = bytes.size();
    // Continuing the example, byte 995 is set to 1; data shorter than 6 bytes comes back as given.
    if (end >= 6) bytes[static_cast<size_t>(end - 5)] = 1;
    return bytes;
}

}  // namespace kx
