// Test-only: stands in for VelmorStaged.exe or VelmorRestart.exe where the
// scripts' handling of an answer that Wine cannot give is tested (cannot
// tell, no administrator rights, a restart needed). It prints an ERROR line
// as the helpers do and exits with the number in VELMOR_FAKE_EXIT (2 when
// that is not set). With VELMOR_FAKE_FOR set (not empty), only a path that
// holds that text gets that answer; any other is answered as staged, with
// the line VelmorStaged.exe prints for the copy VELMOR_FAKE_STAGED names
// (exit 0): one helper that answers for some packages and not for others.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    const char *only = std::getenv("VELMOR_FAKE_FOR");
    if (only != NULL && only[0] != '\0' && (argc < 2 || std::strstr(argv[1], only) == NULL)) {
        const char *copy = std::getenv("VELMOR_FAKE_STAGED");
        return std::printf("STAGED: %s\n", copy != NULL ? copy : "") > 0 ? 0 : 2;
    }
    const char *setting = std::getenv("VELMOR_FAKE_EXIT");
    const int code = setting != NULL ? static_cast<int>(std::strtol(setting, NULL, 10)) : 2;
    // The answer is the exit code; the line is what the helpers print with it.
    return std::printf(
               "ERROR: Could not tell whether the driver package is staged (faked answer %d).\n",
               code) > 0
               ? code
               : 2;
}
