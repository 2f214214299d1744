#pragma once

// Typed reading of provider JSON replies (nlohmann::json or nlohmann::ordered_json): a member of
// another JSON type counts as missing. And the wipe of a parsed reply that carried a secret.

#include "uCurlRuntime.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// Text as a JSON object: over MaxReplyBytes raises TooMuch, no JSON or not an object raises
// Invalid (std::runtime_error).
template <class TJson = nlohmann::json>
TJson ParseProviderJsonObject(const std::string &Text, const char *TooMuch, const char *Invalid)
{
    if (Text.size() > MaxReplyBytes)
        throw std::runtime_error(TooMuch);
    TJson Value = TJson::parse(Text, nullptr, false);
    if (Value.is_discarded() || !Value.is_object())
        throw std::runtime_error(Invalid);
    return Value;
}

// The string member Name of Object, or empty when it is missing or not a string.
template <class TJson> std::string JsonString(const TJson &Object, const char *Name)
{
    const auto It = Object.find(Name);
    return It != Object.end() && It->is_string() ? It->template get<std::string>() : std::string();
}

// True only when Object's member Name is the Boolean true.
template <class TJson> bool JsonTrue(const TJson &Object, const char *Name)
{
    const auto It = Object.find(Name);
    return It != Object.end() && It->is_boolean() && It->template get<bool>();
}

// Overwrites every string inside Value (keys are not secrets of ours and stay).
template <class TJson> void WipeJsonStrings(TJson &Value)
{
    if (Value.is_string()) {
        WipeString(Value.template get_ref<std::string &>());
    } else if (Value.is_structured()) {
        for (auto &Item : Value)
            WipeJsonStrings(Item);
    }
}
