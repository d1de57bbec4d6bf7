// The table of the Player's script methods. A front end looks a method up, lends it the browser's arguments and
// converts the result.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>

class Player;

// A name that becomes part of a path on disk: a product's, a game loader's. Refused when the front end cannot spell it
// exactly in its code page: a stand-in or a look-alike would name another folder than the page's, or none, and two
// names one. Refused too when it holds a NUL, which would cut it short to another name.
struct PathName {
    std::string text;
    bool refused = false;

    // Null for a refused name, which the runner refuses in turn: an empty one may name the folder of all products.
    const char* Get() const { return refused ? nullptr : text.c_str(); }
};

// The arguments of one call, first to last. Each Read is false when the argument is missing or of the wrong type.
class IScriptArguments {
public:
    virtual bool Read(size_t index, uint32_t& keyCode) = 0;
    virtual bool Read(size_t index, bool& flag) = 0;
    virtual bool Read(size_t index, std::string& text) = 0;
    virtual bool Read(size_t index, PathName& name) = 0;
    virtual bool Read(size_t index, std::wstring& text) = 0;

protected:
    ~IScriptArguments() = default;
};

using ScriptResult = std::variant<bool, std::wstring>;

// A method with its own copy of its arguments.
using ScriptCall = std::function<ScriptResult(Player&)>;

struct ScriptMethod {
    const char* name;
    size_t parameterCount;
    // False for the methods that use neither the key filter nor a started runner.
    bool needsInitialization;
    // Empty unless every argument can be read.
    ScriptCall (*bind)(IScriptArguments& arguments);
};

// In the order of the type library's dispatch ids, which start at 1.
std::span<const ScriptMethod> ScriptMethods();
