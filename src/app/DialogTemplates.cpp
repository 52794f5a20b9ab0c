/*
 * Describes both dialogs as constant data: one array of control rows each, wrapped with a caption
 * and a size into the template that the dialog code reads. Nothing is computed here, and the pixel
 * layout is derived from these rectangles elsewhere.
 */
#include "DialogTemplates.h"

#include "Version.h"

namespace orvelle {

namespace {

using K = CControlKind;

// Each rectangle is x, y, width, height, relative to the dialog and not to a group box. A row does
// not name its box: the layout finds it by geometry, so a control moved even partly across a frame
// no longer counts towards that box's margins. Style and digit count may be left out and are then
// none and 0.
constexpr CControlTemplate kMainControls[] = {
    {kNoId, K::GroupBox, "Site Filter (IP)", {10, 22, 217, 55}},
    {1017, K::Edit, "", {28, 44, 95, 14}},
    {1018, K::CheckBox, "All sites.", {149, 44, 41, 14}},
    {kNoId, K::GroupBox, "Saving Option :", {244, 23, 179, 55}},
    {1016, K::CheckBox, "Save name of files", {299, 46, 76, 15}},
    {kNoId, K::GroupBox, "Files", {10, 81, 217, 88}},
    {1012, K::Label, "FTP File :", {18, 95, 57, 8}},
    {1014, K::Edit, "", {20, 108, 155, 13}, kReadOnly},
    {1008, K::PushButton, "Open...", {180, 108, 32, 13}},
    {1013, K::Label, "Report File :", {18, 130, 62, 8}},
    {1015, K::Edit, "", {20, 143, 155, 13}, kReadOnly},
    {1011, K::PushButton, "Save...", {180, 143, 32, 13}},
    {kNoId, K::GroupBox, "Date Filter (MM/DD/YYYY)", {244, 81, 179, 88}},
    {kNoId, K::Label, "From :", {259, 108, 27, 11}},
    {1019, K::Edit, "", {291, 105, 13, 14}, kDigitsOnly | kRightAligned, 2},
    {1021, K::Edit, "", {308, 105, 13, 14}, kDigitsOnly | kRightAligned, 2},
    {1022, K::Edit, "", {325, 105, 23, 14}, kDigitsOnly | kRightAligned, 4},
    {kNoId, K::Label, "To :", {269, 137, 17, 11}},
    {1023, K::Edit, "", {291, 137, 13, 14}, kDigitsOnly | kRightAligned, 2},
    {1024, K::Edit, "", {308, 137, 13, 14}, kDigitsOnly | kRightAligned, 2},
    {1025, K::Edit, "", {325, 137, 23, 14}, kDigitsOnly | kRightAligned, 4},
    {1020, K::CheckBox, "No Date Filter", {358, 121, 58, 14}},
    // The template names the bar "Progress1" and the status "Static"; neither
    // text is ever shown, so both start empty here.
    {1003, K::ProgressBar, "", {10, 195, 413, 8}},
    {1000, K::DefaultPushButton, "Start", {25, 218, 50, 14}},
    {2, K::PushButton, "Close", {181, 218, 50, 14}},
    {1027, K::PushButton, "View Report file...", {273, 218, 60, 14}},
    {1007, K::Label, "Parsing:", {154, 176, 26, 8}},
    {1006, K::SunkenLabel, "", {188, 176, 92, 11}},
    {3, K::PushButton, "Stop", {83, 218, 50, 14}},
};

// The version is joined to the label at compile time, which works only while ORVELLE_VERSION is a
// string literal.
constexpr CControlTemplate kAboutControls[] = {
    {kNoId, K::Icon, "", {11, 17, 18, 20}},
    {kNoId, K::Label, "Orvelle Version " ORVELLE_VERSION, {40, 10, 119, 8}, kNoPrefix},
    {kNoId, K::Label, kAboutNotice, {40, 25, 119, 8}},
    {1, K::DefaultPushButton, "OK", {178, 7, 32, 14}},
};

} // namespace

// The templates only refer to the arrays above, which live as long as the program. The width
// leaves a right margin: the progress bar ends at 10 + 413 = 423 of 433 units.
const CDialogTemplate kMainDialogTemplate{"Orvelle " ORVELLE_VERSION, 433, 250, kMainControls};
const CDialogTemplate kAboutDialogTemplate{"About Orvelle", 217, 55, kAboutControls};

} // namespace orvelle
