// libFuzzer target: the settings file as the program reads it, with the service list and the
// sidebar order. Run with ./fuzz/run.sh fuzz_settings_services [seconds].
//
// Besides crashes it checks two promises of the settings file: a write changes nothing that is
// read elsewhere in the file (however its lines end or its sections repeat), and a service list
// that loads is saved so that it loads back the same.
#include "uIniFile.h"
#include "uServiceRegistry.h"
#include "uSettings.h"
#include "uSidebarOrder.h"
#include "uText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// One file for the whole run, in memory when the system has a tmpfs.
const std::string &FuzzFile()
{
    static const std::string Path = [] {
        std::string Folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return Folder + "/quillora-fuzz-settings-" + std::to_string(getpid()) + ".ini";
    }();
    return Path;
}

void Check(bool Condition, const char *What)
{
    if (!Condition) {
        std::fprintf(stderr, "fuzz_settings_services: %s\n", What);
        std::abort();
    }
}

bool SameAccounts(const TServiceAccounts &A, const TServiceAccounts &B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (A[I].Id != B[I].Id || A[I].Provider != B[I].Provider || A[I].Parent != B[I].Parent)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    {
        std::ofstream Out(FuzzFile(), std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char *>(Data), static_cast<std::streamsize>(Size));
    }
    try {
        TIniFile Ini(FuzzFile());

        // Every value as read now, to compare after an unrelated write.
        std::vector<std::pair<std::pair<std::string, std::string>, std::string>> Values;
        for (const std::string &Section : Ini.ReadSections())
            for (const std::string &Key : Ini.ReadSectionKeys(Section))
                Values.push_back({{Section, Key}, Ini.ReadString(Section, Key, "<missing>")});
        (void)ReadSidebarWidth(Ini);
        (void)ReadWindowSettings(Ini, 0, 0);

        TServiceAccounts Accounts;
        TSkippedServices Skipped;
        bool Loaded = false;
        try {
            LoadServices(Ini, Accounts, &Skipped);
            Loaded = true;
        } catch (const EServiceRegistry &) {
        }
        ServiceIDs.clear();
        for (const TServiceAccount &Account : Accounts)
            ServiceIDs.push_back(Account.Id);
        TServiceOrder Order;
        ParseOrder(ReadSidebarOrder(Ini), Order);
        Check(Order.size() == Accounts.size(), "the order does not hold every service once");

        Ini.WriteString("fuzz-unrelated", "key", "value");
        const TIniFile After(FuzzFile());
        for (const auto &[Name, Value] : Values)
            if (!SameTextAscii(Name.first, "fuzz-unrelated") || !SameTextAscii(Name.second, "key"))
                Check(After.ReadString(Name.first, Name.second, "<missing>") == Value,
                      "an unrelated write changed a value");
        Check(After.ReadString("fuzz-unrelated", "key", "") == "value", "the written value reads otherwise");

        for (std::size_t I = 0; I < Accounts.size(); ++I)
            try {
                (void)ServiceProfileID(Ini, Accounts, static_cast<int>(I));
            } catch (const EServiceRegistry &) {
            }

        if (Loaded) {
            {
                TIniUpdate Update(Ini);
                SaveServices(Ini, Accounts);
                WriteSidebarOrder(Ini, OrderToString(Order));
                Update.Commit();
            }
            const TIniFile Saved(FuzzFile());
            TServiceAccounts Again;
            LoadServices(Saved, Again, &Skipped);
            Check(SameAccounts(Accounts, Again), "a saved service list loads back otherwise");
        }
    } catch (const EIniFile &) {
    } catch (const EServiceRegistry &) {
    }
    return 0;
}
