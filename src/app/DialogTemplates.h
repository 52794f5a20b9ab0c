// The two dialog templates of the program, in dialog units: the main dialog
// (template 102) and the About box (template 100). Controls are listed in
// template order, which is also the tab order.
#pragma once

#include "DialogLayout.h"

#include <span>
#include <string_view>

namespace orvelle {

enum class CControlKind {
    GroupBox,
    Label,
    SunkenLabel, // a label with a sunken frame
    Edit,
    CheckBox,
    PushButton,
    DefaultPushButton,
    ProgressBar,
    Icon, // icon 134 with a thin border
};

enum CControlStyle : unsigned {
    kStyleNone = 0,
    kReadOnly = 1u << 0,
    kDigitsOnly = 1u << 1,
    kRightAligned = 1u << 2,
    kNoPrefix = 1u << 3, // "&" is shown as it is, not as a mnemonic
};

constexpr int kNoId = -1;

struct CControlTemplate {
    int id; // dialog id, kNoId for controls that have none
    CControlKind kind;
    std::string_view text;
    CDuRect rect;
    unsigned style = kStyleNone;
    int visibleChars = 0; // digits that a digits-only edit must show whole
};

struct CDialogTemplate {
    std::string_view caption;
    int width;
    int height;
    std::span<const CControlTemplate> controls;
};

extern const CDialogTemplate kMainDialogTemplate;  // template 102
extern const CDialogTemplate kAboutDialogTemplate; // template 100

// Command id of the About item in the system or context menu.
constexpr int kAboutCommandId = 0x10;
// String 101: the text of that item.
constexpr std::string_view kAboutMenuText = "&About Orvelle...";
// The notice line of the About box.
constexpr std::string_view kAboutNotice = "Traffic reports from FTP logs";

} // namespace orvelle
