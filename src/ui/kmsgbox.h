// The markup message box: every question, warning and error reaches the user
// through one window of class "KMsgBox" with a rich text (bold runs, line
// breaks, tabs), an icon strip and up to three buttons. It runs its own modal
// loop on the calling thread and returns the chosen button's identifier.
//
// Markup: "<B>" ... "</B>" bold, "<P>" line break, "<T>" tab (tags in any
// case); the three characters backslash, backslash, "n" also break the line
// and backslash, backslash, "t" is a tab.
//
// ownerOrMode: 0 = owned by the active window, the caption repeated as a bold
// heading; 1 = owned by the active window, no heading; 2 = like 1 with the
// Close command disabled; 3 or more = the owner window's handle.
//
// flags: the platform's message-box style bits: button set (0x0F), icon
// (0x10 error, 0x20 question, 0x30 exclamation, 0x40 information, other: the
// program icon "MainIcon"), default button index (0xF00), 0x80000 right
// aligned, 0x100000 right-to-left reading.
//
// buttons: "|OK|Cancel|Yes|No|Abort|Retry|Ignore|" captions, translated by
// the caller; empty for the default English list.
#pragma once
#ifdef _WIN32
#include <cstdint>
#include <string>

namespace kx {

// Font of every box of the process: the face always, the character set
// always, the size in points only when not 0. Defaults "Tahoma", 8, 1.
void SetMsgBoxFont(const std::string& face, int size, int charset);

// Shows one box and returns the result: 1 OK, 2 Cancel, 3 Abort, 4 Retry,
// 5 Ignore, 6 Yes, 7 No; 0 when it was closed without a button. A charset of
// 177 or 178 shows the text right-aligned and right to left. A timeout above 0
// answers with the first button after that many milliseconds.
int ShowMsgBox(uintptr_t ownerOrMode, const std::string& text, const std::string& caption,
               const std::string& buttons, int charset, uint32_t flags, int timeoutMs);

// OK box with the error icon; an empty caption is "Error".
void MsgError(uintptr_t ownerOrMode, const std::string& text, const std::string& caption = "", int charset = 1,
              const std::string& buttons = "");
// OK box with the exclamation icon; an empty caption is "Attention".
void MsgAttention(uintptr_t ownerOrMode, const std::string& text, const std::string& caption = "",
                  int timeoutMs = 0, int charset = 1, const std::string& buttons = "");
// Yes/No question; an empty caption is "Confirm". True for Yes (also when it timed out).
bool MsgConfirmYesNo(uintptr_t ownerOrMode, const std::string& text, const std::string& caption = "",
                     int timeoutMs = 0, int charset = 1, const std::string& buttons = "");
// OK/Cancel question; an empty caption is "Confirm". True for OK.
bool MsgConfirmOkCancel(uintptr_t ownerOrMode, const std::string& text, const std::string& caption = "",
                        int charset = 1, const std::string& buttons = "");

}  // namespace kx
#endif
