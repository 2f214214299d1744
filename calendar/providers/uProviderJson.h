#pragma once

// Typed reading of provider JSON replies (nlohmann::json): a member of another JSON type counts
// as missing. And the wipe of a parsed reply that carried a secret.

#include "uCurlRuntime.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// Text as a JSON object: over MaxReplyBytes raises TooMuch, no JSON or not an object raises
// Invalid (std::runtime_error).
inline nlohmann::json ParseProviderJsonObject(const std::string &Text, const char *TooMuch,
                                              const char *Invalid)
{
    if (Text.size() > MaxReplyBytes)
        throw std::runtime_error(TooMuch);
    nlohmann::json Value = nlohmann::json::parse(Text, nullptr, false);
    if (Value.is_discarded() || !Value.is_object())
        throw std::runtime_error(Invalid);
    return Value;
}

// The string member Name of Object, or empty when it is missing or not a string.
inline std::string JsonString(const nlohmann::json &Object, const char *Name)
{
    const auto It = Object.find(Name);
    return It != Object.end() && It->is_string() ? It->get<std::string>() : std::string();
}

// True only when Object's member Name is the Boolean true.
inline bool JsonTrue(const nlohmann::json &Object, const char *Name)
{
    const auto It = Object.find(Name);
    return It != Object.end() && It->is_boolean() && It->get<bool>();
}

// Overwrites every string inside Value (keys are not secrets of ours and stay).
inline void WipeJsonStrings(nlohmann::json &Value)
{
    if (Value.is_string()) {
        WipeString(Value.get_ref<std::string &>());
    } else if (Value.is_structured()) {
        for (auto &Item : Value)
            WipeJsonStrings(Item);
    }
}
