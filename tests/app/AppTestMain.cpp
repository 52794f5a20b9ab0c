// The window tests run inside a toolkit application of their own; each test
// opens the dialog it needs.
#include <gtest/gtest.h>
#include <wx/app.h>

namespace {

class CTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
    int OnRun() override { return RUN_ALL_TESTS(); }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS(); // listing needs no display
    wxApp::SetInstance(new CTestApp);
    return wxEntry(argc, argv);
}
