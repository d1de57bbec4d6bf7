#include "runner/LoginParam.h"

#include <gmock/gmock.h>

#include "runner/Base64.h"

using namespace std::string_literals;
using testing::ElementsAre;

TEST(Base64, DecodesEveryPaddingAndKeepsNuls) {
    const std::pair<const char*, std::string> cases[] = {
        {"Zg==", "f"},         {"Zm8=", "fo"},         {"Zm9v", "foo"},         {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {"AP+/", "\0\xFF\xBF"s},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(Base64Decode(text), bytes) << text;
}

TEST(Base64, GivesNoPartOfAnInvalidText) {
    for (const std::string& text :
         {""s, "Zm9"s, "Zm9vY"s, "Zm 9"s, "Zm-_"s, "Zm9\x80"s, "Zm9\0"s, "Z==="s, "===="s, "Zm=v"s, "Zg==Zm9v"s}) {
        EXPECT_EQ(Base64Decode(text), std::nullopt) << text;
    }
}

TEST(Base64, RestoresThePlusSignsThatAUrlChanged) {
    EXPECT_EQ(DecodeUrlBase64("%2B%2b +"), "\xFB\xEF\xBE");
    for (const char* text : {"AAA%2", "AAA%2C", "AA%2B"}) EXPECT_EQ(DecodeUrlBase64(text), std::nullopt) << text;
}

TEST(LoginParam, FindsThePairsInsideBothEncodings) {
    LoginParam login;
    // "u=1&exts=TG9naW49c3VjY2VzcztrPXY=&z=2", whose exts are "Login=success;k=v"
    ASSERT_TRUE(login.DecodeLoginParam("dT0xJmV4dHM9VEc5bmFXNDljM1ZqWTJWemN6dHJQWFk9Jno9Mg=="));
    EXPECT_STREQ(login.GetParam("Login"), "success");
    EXPECT_STREQ(login.GetParam("k"), "v");
    EXPECT_EQ(login.GetParam("z"), nullptr);

    // Empty, no base64, "u=1", "exts", "exts=&", "exts=*", and exts of "foo".
    for (const char* text : {"", "*", "dT0x", "ZXh0cw==", "ZXh0cz0m", "ZXh0cz0q", "ZXh0cz1abTl2"}) {
        EXPECT_FALSE(LoginParam().DecodeLoginParam(text)) << text;
    }
}

TEST(LoginParam, SplitsPairsOnlyWhereAKeyOrValueEnds) {
    LoginParam login;
    ASSERT_TRUE(login.ParseExts("early=1;Login=success;a=1;a=2;b=x=y;c;d=3;e=;last=4\0;hidden=5"s));
    const std::pair<const char*, const char*> cases[] = {
        {"early", nullptr}, {"a", "2"}, {"b", "x=y"}, {"c;d", "3"}, {"e", ""}, {"last", "4"}, {"hidden", nullptr},
    };
    for (const auto& [key, value] : cases) EXPECT_STREQ(login.GetParam(key), value) << key;
    EXPECT_FALSE(LoginParam().ParseExts("Login=failure;a=1;"));
}

TEST(LoginParam, ListsCompleteServersInTheOrderOfTheirSuffixes) {
    LoginParam login;
    login.ParseExts(
        "Login=success;UpdateServerAddress=half;UpdateServerAddress3=c;UpdateServerPort3=none;"
        "UpdateServerAddress1=a;UpdateServerPort1=0x2331;UpdateServerAddress2=b;UpdateServerPort2=80;"
        "UpdateServerAddress4=d;UpdateServerPort4=1;");
    EXPECT_THAT(login.GetUpdateServers(),
                ElementsAre(ServerAddress{"a", 9009}, ServerAddress{"b", 80}, ServerAddress{"c", 0}));
}

TEST(LoginParam, CannotAddRunParameters) {
    for (const char* text : {"a;/parenthwnd=1", "a\"", "a\n", "\x1F", "\x7F"})
        EXPECT_FALSE(IsSafeLoginParam(text)) << text;
    for (const char* text : {"", "Zm9v+/ %2B==", "\xD6\xD0"}) EXPECT_TRUE(IsSafeLoginParam(text)) << text;
}

TEST(LoginParam, KeepsItsServersOutOfLogLines) {
    EXPECT_EQ(HideServers("to \"b, 80\", at b:80. http://b:8080/ a:1", {{"a", 1}, {"b", 80}}),
              "to \"page server 2\", at page server 2. http://b:8080/ page server 1");
}
