// Test-only: stands in for VelmorStaged.exe or VelmorRestart.exe where the
// scripts' handling of an answer that Wine cannot give is tested (cannot
// tell, no administrator rights, a restart needed). It prints an ERROR line
// as the helpers do and exits with the number in VELMOR_FAKE_EXIT (2 when
// that is not set).
#include <cstdio>
#include <cstdlib>

int main()
{
    const char *setting = std::getenv("VELMOR_FAKE_EXIT");
    const int code = setting != NULL ? static_cast<int>(std::strtol(setting, NULL, 10)) : 2;
    // The answer is the exit code; the line is what the helpers print with it.
    return std::printf(
               "ERROR: Could not tell whether the driver package is staged (faked answer %d).\n",
               code) > 0
               ? code
               : 2;
}
