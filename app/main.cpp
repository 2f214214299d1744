#include "uLog.h"
#include "uQuilloraProgram.h"

#include <exception>
#include <string>

int main(int Argc, char **Argv)
{
    try {
        return RunQuillora(Argc, Argv);
    } catch (const std::exception &Failure) {
        // A start-up step failed: the remaining steps are skipped.
        WriteStdErrLine(std::string("Quillora: ") + Failure.what());
    } catch (...) {
        WriteStdErrLine("Quillora: unexpected error during start-up.");
    }
    return 1;
}
