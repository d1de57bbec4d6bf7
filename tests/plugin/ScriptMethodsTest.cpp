#include <limits>

#include "tests/plugin/PluginFixture.h"

namespace Testing {
namespace {

using ScriptMethods = BothFrontEnds;
RUN_UNDER_BOTH_FRONT_ENDS(ScriptMethods);

TEST_P(ScriptMethods, KeyListsTellEveryFlagAndEachOtherApart) {
    for (const auto& [list, other] :
         {std::pair<std::string, std::string>{"Pass", "Intercept"}, {"Intercept", "Pass"}}) {
        const auto call = [&](const char* verb, const ScriptArguments& key) {
            return m_player->Call(verb + list + "Key", key);
        };
        const ScriptArguments keys[] = {Key('A'), Key('A', true), Key('A', false, true), Key('A', false, false, true)};
        for (const ScriptArguments& key : keys) {
            EXPECT_EQ(call("Add", key), kTrue);
            EXPECT_EQ(call("Add", key), kTrue);
            for (const ScriptArguments& asked : keys) EXPECT_EQ(call("Is", asked), ScriptAnswer(asked == key)) << list;
            EXPECT_EQ(m_player->Call("Is" + other + "Key", key), kFalse);
            EXPECT_EQ(call("Remove", key), kTrue);
            EXPECT_EQ(call("Is", key), kFalse);
            EXPECT_EQ(call("Remove", key), kTrue);
        }
        call("Add", Key('B'));
        m_player->Call("Add" + other + "Key", Key('B'));
        EXPECT_EQ(call("Clear", {}), kTrue);
        EXPECT_EQ(call("Is", Key('B')), kFalse);
        EXPECT_EQ(m_player->Call("Is" + other + "Key", Key('B')), kTrue);
    }
}

TEST_P(ScriptMethods, EachSwitchStartsAtItsDefaultAndChangesAlone) {
    std::map<std::string, bool> switches = {
        {"PassAllKey", false}, {"InterceptAllKey", false}, {"InterceptMouseMessage", true}};
    for (auto& [changed, state] : switches) {
        for (const auto& [name, value] : switches) EXPECT_EQ(m_player->Call("Is" + name), ScriptAnswer(value)) << name;
        state = !state;
        EXPECT_EQ(m_player->Call("Set" + changed, {state}), kTrue);
        EXPECT_EQ(m_player->Call("Is" + changed), ScriptAnswer(state));
    }
}

TEST_P(ScriptMethods, FailuresOfTheRunnerAreResultsAndNotErrors) {
    const ScriptArguments refused = {L"..", L"", L"loader", L""};
    EXPECT_EQ(m_player->Call("GameStart", refused), ScriptAnswer(L""));
    EXPECT_EQ(m_player->Call("CanStartGameLoader", refused), kFalse);
    EXPECT_EQ(m_player->Call("StartGameLoader", refused), kFalse);
    EXPECT_EQ(m_player->Call("GameStop", {L"unknown"}), kTrue);
    EXPECT_EQ(m_player->Call("FireGameEvent", {L"", L"", L""}), kTrue);
    EXPECT_EQ(m_player->Call("GetVersion"), ScriptAnswer(L"3.0"));
}

TEST_P(ScriptMethods, BadArgumentsAreErrorsAndChangeNothing) {
    const ScriptValue null;
    const std::pair<const char*, ScriptArguments> calls[] = {
        {"NoSuchMethod", {}},
        {"AddPassKey", {0, false, false}},
        {"AddPassKey", {L"key", false, false, false}},
        {"AddPassKey", {0, false, false, null}},
        {"AddPassKey", {std::numeric_limits<double>::infinity(), false, false, false}},
        {"AddPassKey", {std::numeric_limits<double>::quiet_NaN(), false, false, false}},
        {"AddPassKey", {4294967296.0, false, false, false}},
        {"AddPassKey", {-1.0, false, false, false}},
        {"SetPassAllKey", {}},
        {"SetPassAllKey", {L"perhaps"}},
        {"GameStart", {L"product", L"icon", L"loader"}},
        {"GameStart", {L"product", L"icon", L"loader", null}},
        {"GameStop", {}},
        {"FireGameEvent", {L"game", L"event"}},
        {"CanStartGameLoader", {null, L"", L"", L""}},
        {"StartGameLoader", {L"product"}},
    };
    m_player->onEvent = [](const PageEvent&) { ADD_FAILURE() << "a game was started"; };
    for (const auto& [method, arguments] : calls) {
        EXPECT_EQ(m_player->Call(method, arguments), kScriptError) << method << testing::PrintToString(arguments);
    }
    EXPECT_EQ(m_player->Call("IsPassKey", Key(0)), kFalse);
    EXPECT_EQ(m_player->Call("IsPassKey", {4294967295.0, false, false, false}), kFalse);
    EXPECT_EQ(m_player->Call("IsPassAllKey"), kFalse);
}

}  // namespace
}  // namespace Testing
