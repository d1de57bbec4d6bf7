#include "plugin/npapi/Variants.h"

#include <cstring>

#include "plugin/npapi/Browser.h"
#include "runner/Text.h"

const NPVariant* VariantArguments::Find(size_t index, NPVariantType type) const {
    return index < m_arguments.size() && m_arguments[index].type == type ? &m_arguments[index] : nullptr;
}

bool VariantArguments::Read(size_t index, uint32_t& keyCode) {
    if (const NPVariant* const integer = Find(index, NPVariantType::Int32)) {
        keyCode = static_cast<uint32_t>(integer->intValue);
        return true;
    }
    // Both comparisons are false for a NaN.
    const NPVariant* const number = Find(index, NPVariantType::Double);
    if (!(number && number->doubleValue > -1.0 && number->doubleValue < UINT32_MAX + 1.0)) return false;
    keyCode = static_cast<uint32_t>(number->doubleValue);
    return true;
}

bool VariantArguments::Read(size_t index, bool& flag) {
    const NPVariant* const argument = Find(index, NPVariantType::Bool);
    if (!argument) return false;
    // Read as a byte: the browser's true need not be 1.
    flag = *reinterpret_cast<const unsigned char*>(&argument->boolValue) != 0;
    return true;
}

bool VariantArguments::Read(size_t index, std::string& text) {
    const NPVariant* const argument = Find(index, NPVariantType::String);
    if (!argument) return false;
    const auto [characters, length] = argument->stringValue;
    text = characters ? std::string(characters, length) : std::string();
    return true;
}

bool VariantArguments::Read(size_t index, PathName& name) {
    if (!Read(index, name.text)) return false;
    name.refused = name.text.find('\0') != name.text.npos;
    return true;
}

bool VariantArguments::Read(size_t index, std::wstring& text) {
    const NPVariant* const argument = Find(index, NPVariantType::String);
    if (!argument) return false;
    text = Utf8ToWide(argument->stringValue);
    return true;
}

bool VariantArguments::Read(size_t index, NPObject*& object) {
    const NPVariant* const argument = Find(index, NPVariantType::Object);
    object = argument ? argument->objectValue : nullptr;
    return object != nullptr;
}

NPVariant BorrowedString(std::string_view text) {
    return {.type = NPVariantType::String, .stringValue = {text.data(), text.size()}};
}

bool WriteResult(const ScriptResult& result, NPVariant& variant) {
    if (const bool* const flag = std::get_if<bool>(&result)) {
        variant = {.type = NPVariantType::Bool, .boolValue = *flag};
        return true;
    }
    const std::string text = WideToMultiByte(std::get<std::wstring>(result).c_str(), CP_UTF8);
    char* const copy = static_cast<char*>(NPN_MemAlloc(text.size() + 1));
    if (!copy) return false;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    variant = BorrowedString({copy, text.size()});
    return true;
}

std::wstring Utf8ToWide(const NPString& text) {
    // A negative length would tell Windows to look for a terminator.
    const int length = static_cast<int>(text.length);
    if (!text.characters || length <= 0) return {};
    std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, text.characters, length, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.characters, length, wide.data(), static_cast<int>(wide.size()));
    return wide;
}
