#include "plugin/ScriptMethods.h"

#include <type_traits>
#include <utility>

#include "plugin/Player.h"

namespace {

template <typename Result, typename... Parameters>
ScriptCall Bind(Result (Player::*method)(Parameters...), IScriptArguments& arguments) {
    const auto readAndBind = [&](std::decay_t<Parameters>... values) -> ScriptCall {
        [[maybe_unused]] size_t index = 0;
        if (!(arguments.Read(index++, values) && ...)) return nullptr;
        return [method, ... values = std::move(values)](Player& player) { return (player.*method)(values...); };
    };
    return readAndBind(std::decay_t<Parameters>{}...);
}

template <typename Result, typename... Parameters>
constexpr size_t CountParameters(Result (Player::*)(Parameters...)) {
    return sizeof...(Parameters);
}

template <auto method>
constexpr ScriptMethod Method(const char* name, bool needsInitialization = true) {
    return {name, CountParameters(method), needsInitialization,
            [](IScriptArguments& arguments) { return Bind(method, arguments); }};
}

template <auto method>
constexpr ScriptMethod StandAloneMethod(const char* name) {
    return Method<method>(name, false);
}

constexpr ScriptMethod kScriptMethods[] = {
    Method<&Player::ClearPassKey>("ClearPassKey"),
    Method<&Player::AddPassKey>("AddPassKey"),
    Method<&Player::RemovePassKey>("RemovePassKey"),
    Method<&Player::IsPassKey>("IsPassKey"),
    Method<&Player::ClearInterceptKey>("ClearInterceptKey"),
    Method<&Player::AddInterceptKey>("AddInterceptKey"),
    Method<&Player::RemoveInterceptKey>("RemoveInterceptKey"),
    Method<&Player::IsInterceptKey>("IsInterceptKey"),
    Method<&Player::SetPassAllKey>("SetPassAllKey"),
    Method<&Player::IsPassAllKey>("IsPassAllKey"),
    Method<&Player::SetInterceptAllKey>("SetInterceptAllKey"),
    Method<&Player::IsInterceptAllKey>("IsInterceptAllKey"),
    Method<&Player::SetInterceptMouseMessage>("SetInterceptMouseMessage"),
    Method<&Player::IsInterceptMouseMessage>("IsInterceptMouseMessage"),
    Method<&Player::GameStart>("GameStart"),
    Method<&Player::GameStop>("GameStop"),
    StandAloneMethod<&Player::GetVersion>("GetVersion"),
    Method<&Player::FireGameEvent>("FireGameEvent"),
    StandAloneMethod<&Player::CanStartGameLoader>("CanStartGameLoader"),
    StandAloneMethod<&Player::StartGameLoader>("StartGameLoader"),
};

}  // namespace

std::span<const ScriptMethod> ScriptMethods() {
    return kScriptMethods;
}
