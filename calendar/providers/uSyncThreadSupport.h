#pragma once

// Small helpers of the synchronisation threads.

#include "uCurlRuntime.h"

#include <exception>
#include <string>

// The sentence of the exception being handled (inside a catch block only).
inline std::string CurrentErrorText()
{
    try {
        throw;
    } catch (const std::exception &Error) {
        return Error.what();
    } catch (...) {
        return "An unexpected error occurred.";
    }
}

// Overwrites a secret when it goes out of scope, on success and on every failure.
class TSecretWiper
{
public:
    explicit TSecretWiper(std::string &Secret) : FSecret(Secret) {}
    ~TSecretWiper() { WipeString(FSecret); }
    TSecretWiper(const TSecretWiper &) = delete;
    TSecretWiper &operator=(const TSecretWiper &) = delete;

private:
    std::string &FSecret;
};
