// Text, number, date and version helpers shared by every unit. Portable: no
// platform calls. Text is single-byte; returned positions are 1-based with 0
// for "not found". Case folding is ASCII-only.
#pragma once
#include <cstdint>
#include <string>

namespace kx {

// --- basic text ---------------------------------------------------------
std::string Trim(const std::string& s);       // removes bytes <= ' ' at both ends
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
bool SameText(const std::string& a, const std::string& b);  // equal ignoring case
std::string IntToStr(int64_t v);
bool TryStrToInt64(const std::string& s, int64_t& out);      // decimal, optional sign, trimmed
int64_t StrToInt64Def(const std::string& s, int64_t def);

std::string ReplaceText(const std::string& text, const std::string& oldPart, const std::string& newPart,
                        bool ignoreCase = false, bool trim = false);
std::string ReplaceChar(const std::string& text, char oldChar, char newChar);
std::string TextBefore(const std::string& text, const std::string& separator, const std::string& def = "",
                       bool trim = false);
std::string TextAfter(const std::string& text, const std::string& separator, const std::string& def = "",
                      bool trim = false);
int PosNoCase(const std::string& part, const std::string& text);
int PosFrom(const std::string& part, const std::string& text, int start, bool ignoreCase);
int LastPos(const std::string& part, const std::string& text);
bool SameTextTrim(const std::string& a, const std::string& b);
bool StartsWith(const std::string& prefix, const std::string& text, bool ignoreCase = false);
bool EndsWith(const std::string& suffix, const std::string& text, bool ignoreCase = false);
std::string PadLeft(const std::string& text, int width, char fill = ' ');
std::string ZeroPad(int64_t number, int width);
std::string StripChar(const std::string& text, char ch, bool always);
std::string Unquote(const std::string& text);
std::string Quote(const std::string& text);
std::string KeepChars(const std::string& text, const std::string& keep, const std::string& drop = "");
std::string ReverseText(const std::string& text);
std::string BoolText(bool value);  // "TRUE" / "FALSE"
char BoolDigit(bool value);        // '1' / '0'
double ParseReal(const std::string& text, double def);
// `value` with exactly `decimals` digits after the point ("." as decimal
// point, no grouping), rounded half to even on the exact binary value, as a
// correctly rounding printf writes "%.*f"; "-" for every negative value, even
// one that rounds to zero.
std::string FixedText(double value, int decimals);
std::string RealText(double value, int decimals, bool trimZeros);
std::string SizeText(double value, double unit, int decimals, bool grouping);
int64_t HexToInt(const std::string& text);  // -1 when not hexadecimal
int RandomRange(int low, int high);         // low..high inclusive, reseeded each call

// --- dates --------------------------------------------------------------
// A date-time is a day count since 30 December 1899 with the time as the
// fraction; -1 means the current local time.
double NowDateTime();
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
void DecodeDateTime(double dt, int& year, int& month, int& day, int& hour, int& minute, int& second);
// "dd/mm/yy HH:NN:SS" with the given separators (the locale's on Windows).
std::string LogStamp(double dateTime, char dateSep = '/', char timeSep = ':');
std::string DateStamp(double dateTime);  // 06-DEC-2026
std::string DateTimeStamp(const std::string& separator, double dateTime);
// Packed DOS date-time (date in the high 16 bits) to and from a date-time.
uint32_t DateTimeToDos(double dt);
double DosToDateTime(uint32_t dos);

// --- versions -----------------------------------------------------------
std::string FormatVersion(const std::string& text, int width, int parts);

}  // namespace kx
