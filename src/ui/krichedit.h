// The inform dialog: a resizable window of class "KRichEditBox" that shows an
// announcement in a read-only rich-edit box, with an optional download
// button in a band at the bottom that opens a web address. It runs its own
// message loop on the calling thread until the window is destroyed.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <functional>
#include <string>

namespace kx {

constexpr const char* kInformDialogClass = "KRichEditBox";

struct InformDialogParams {
    HWND owner = nullptr;
    std::string title = "New Version";
    std::string buttonCaption = "Download";
    int charset = 0;
    int fontSize = 8;                  // points, for the button
    std::string fontName = "Tahoma";
    bool rightToLeft = false;
    int width = 360;
    int height = 360;
    std::string address;               // the button's address; no button when empty
    std::string body;                  // the text of the box
    // Opens the address (the button, or an empty body); the caller decides
    // which addresses may be opened.
    std::function<bool(const std::string&)> openAddress;
};

// Shows the dialog and returns once it is destroyed: true. With an empty
// body no window is made: the address is opened (true when openAddress
// opened it) or, without one, nothing happens (false).
bool ShowInformDialog(const InformDialogParams& params);

}  // namespace kx
#endif
