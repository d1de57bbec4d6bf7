// The page script that the project shows to site authors, run by Windows Script Host in the language of Internet
// Explorer 8 and older: no btoa, and none of the array methods that came later.
#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>

#include "runner/LoginParam.h"
#include "tests/plugin/Programs.h"
#include "tests/support/Files.h"

namespace Testing {
namespace {

using testing::ElementsAre;

// A document around the page's script. Its plug-in has methods from the third try on, as under NPAPI, sends "ready"
// as soon as a listener is attached, and notes the calls to it. Once the page has loaded, each of its buttons, if it
// has them, is clicked.
constexpr std::string_view kDocument = R"js(
var calls = [], tries = 0, timers = [];
var plugin = {
    GetVersion: function () { if (++tries < 3) throw new Error("no method yet"); return "3.0"; },
    attachEvent: function (name, listener) { calls.push("attachEvent " + name); listener("{game}", "GameEvent", "ready"); },
    GameStart: function (product, icon, loader, login) { calls.push("GameStart " + login); return "{game}"; },
    FireGameEvent: function (game, event, param) { calls.push("FireGameEvent " + event + " " + param); return true; },
    GameStop: function (game) { calls.push("GameStop"); return true; }
};
function Element() { this.children = []; }
Element.prototype.appendChild = function (child) { this.children.push(child); };
var elements = {npapi: plugin};
var document = {
    getElementById: function (id) { return elements[id] || (elements[id] = new Element()); },
    createElement: function () { return new Element(); },
    createTextNode: function (text) { return {text: text}; }
};
var window = {};
function setTimeout(callback) { timers.push(callback); }
)js";

constexpr std::string_view kVisit = R"js(
window.onload();
while (timers.length) timers.shift()();
var buttons = ["start", "greet", "stop"];
for (var i = 0; i < buttons.length; ++i) if (elements[buttons[i]]) elements[buttons[i]].onclick();
var out = new ActiveXObject("Scripting.FileSystemObject").CreateTextFile(WScript.Arguments(0));
out.Write(calls.join("\n"));
out.Close();
)js";

// The calls that the script makes, one a line. Empty when it fails.
std::vector<std::string> RunInJScript(std::string_view script) {
    const TempFolder folder;
    const auto windowsPath = [&](const char* name) { return std::filesystem::path(folder / name).make_preferred(); };
    SaveFile(folder / "page.js", std::string(kDocument) + std::string(script) + std::string(kVisit));
    RunProgram(L"cscript //nologo \"" + windowsPath("page.js").wstring() + L"\" \"" + windowsPath("calls").wstring() +
               L'"');
    std::vector<std::string> calls;
    std::stringstream lines(LoadFile(folder / "calls").value_or(""));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

std::string ScriptIn(const std::string& file, std::string_view begin, std::string_view end) {
    const std::string text = LoadFile("Z:" PROJECT_SOURCE_PATH "/" + file).value_or("");
    const size_t start = text.find(begin);
    if (start == std::string::npos) return "";
    const size_t from = start + begin.size();
    return text.substr(from, text.find(end, from) - from);
}

std::vector<ServerAddress> ServersIn(const std::string& call) {
    LoginParam login;
    EXPECT_TRUE(login.DecodeLoginParam(call.substr(call.find(' ') + 1))) << call;
    return login.GetUpdateServers();
}

TEST(PageScript, TheSamplePageRunsInTheOldEngine) {
    const auto calls = RunInJScript(ScriptIn("examples/page.html", "<script>", "</script>"));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "attachEvent OnGameEvent");
    EXPECT_THAT(ServersIn(calls[1]), ElementsAre(ServerAddress{"127.0.0.1", 9009}));
    EXPECT_EQ(calls[2], "FireGameEvent greet hello");
    EXPECT_EQ(calls[3], "GameStop");
}

TEST(PageScript, TheReadmesSnippetRunsInTheOldEngine) {
    const auto calls = RunInJScript(ScriptIn("README.md", "```js", "```"));
    ASSERT_THAT(calls, ElementsAre("attachEvent OnGameEvent", "FireGameEvent greet hello", testing::_));
    EXPECT_THAT(ServersIn(calls[2]), ElementsAre(ServerAddress{"update.example.com", 9009}));
}

}  // namespace
}  // namespace Testing
