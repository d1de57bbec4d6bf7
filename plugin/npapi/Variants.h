// Conversions between the browser's variants and the plug-in's values.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "plugin/ScriptMethods.h"
#include "plugin/npapi/Npapi.h"

// Narrow texts are the page's UTF-8, unchanged. Surplus arguments are ignored.
class VariantArguments final : public IScriptArguments {
public:
    VariantArguments(const NPVariant* arguments, uint32_t count) : m_arguments(arguments, arguments ? count : 0) {}

    bool Read(size_t index, uint32_t& keyCode) override;
    bool Read(size_t index, bool& flag) override;
    bool Read(size_t index, std::string& text) override;
    // The bytes as they come, which the runner reads in the system code page as it does every other path.
    bool Read(size_t index, PathName& name) override;
    bool Read(size_t index, std::wstring& text) override;
    // The object is not null, and is borrowed.
    bool Read(size_t index, NPObject*& object);

private:
    const NPVariant* Find(size_t index, NPVariantType type) const;

    const std::span<const NPVariant> m_arguments;
};

// A variant that points at `text`.
NPVariant BorrowedString(std::string_view text);

// A text goes into the browser's memory. False, with `variant` untouched, when there is none to be had.
bool WriteResult(const ScriptResult& result, NPVariant& variant);

// Invalid sequences become replacement characters.
std::wstring Utf8ToWide(const NPString& text);
