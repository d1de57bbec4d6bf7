#include <shlobj.h>

#include "runner/Bitmap.h"
#include "runner/Process.h"
#include "runner/ProductFolders.h"
#include "runner/Registry.h"
#include "runner/Text.h"
#include "tests/runner/Page.h"

namespace Testing {
namespace {

using testing::ElementsAre;

// In code page 936 this character's second byte is a backslash.
constexpr const char* kLooksLikeSeparator = "\x81\x5C";

TEST(Registry, WalksPathsWithEitherSeparatorAndDeletesWholeTrees) {
    const HKEY root = HKEY_CURRENT_USER;
    ASSERT_TRUE(RegSetStringValue(root, L"/software\\kovtest/a\\\\b/", L"", L"中文"));
    ASSERT_TRUE(RegCreateKeyPath(root, L"software/kovtest/c"));
    EXPECT_EQ(RegGetStringValueW(root, L"software\\kovtest\\a\\b", L""), L"中文");
    EXPECT_EQ(RegGetStringValueW(root, L"software\\kovtest", L"missing"), std::nullopt);
    EXPECT_TRUE(RegKeyExists(root, L"software/kovtest", L"c"));
    EXPECT_TRUE(RegKeyExists(root, L"", L""));
    EXPECT_FALSE(RegKeyExists(root, L"software/kovtest/d", L""));
    EXPECT_FALSE(RegCreateKeyPath(root, nullptr));

    // An empty name would otherwise mean the parent itself.
    EXPECT_EQ(RegDeleteKeyRecursive(root, L""), ERROR_BADKEY);
    EXPECT_TRUE(RegDeleteSubTree(root, L"software", L"kovtest"));
    EXPECT_EQ(RegDeleteKeyRecursive(root, L"software\\kovtest"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(RegDeleteSubTree(root, L"software\\kovtest", L"a"));
}

TEST(Registry, ReadsNoFurtherThanAnUnterminatedValue) {
    const std::wstring full(4096, L'x');
    for (const size_t length : {size_t{3}, full.size()}) {
        RegSetKeyValueW(HKEY_CURRENT_USER, L"software\\kovtest", L"raw", REG_BINARY, full.data(),
                        length * sizeof(wchar_t));
        EXPECT_EQ(RegGetStringValueW(HKEY_CURRENT_USER, L"software\\kovtest", L"raw"), full.substr(0, length));
    }
    RegDeleteSubTree(HKEY_CURRENT_USER, L"software", L"kovtest");
}

TEST(Text, KeepsChineseCharactersAndLeadingZeros) {
    EXPECT_EQ(AnsiToWide("\xD6\xD0!"), L"中!");
    EXPECT_EQ(WideToMultiByte(L"中!", CP_UTF8), "中!");
    EXPECT_EQ(AnsiToWide(nullptr) + AnsiToWide(""), L"");
    EXPECT_EQ(WideToMultiByte(nullptr, CP_ACP), "");
    EXPECT_EQ(GuidToString({0xA, 0xB, 0xC, {1, 2, 3, 4, 5, 6, 7, 0xFF}}), "{0000000A-000B-000C-0102-0304050607FF}");
}

TEST(RunProcess, NeverCutsACommandLineOrTakesAShellErrorForSuccess) {
    std::vector<std::wstring> commandLines;
    INT_PTR shellResult = 32;
    Replaced<decltype(CreateProcessW)> create("CreateProcessW", [&](auto, wchar_t* commandLine, auto...) {
        commandLines.push_back(commandLine);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    });
    Replaced<decltype(ShellExecuteW)> shell("ShellExecuteW",
                                            [&](auto...) { return reinterpret_cast<HINSTANCE>(shellResult); });

    EXPECT_FALSE(RunProcess(L"a b", nullptr, nullptr));
    EXPECT_THAT(commandLines, ElementsAre(L"\"a b\" "));

    shellResult = 33;
    EXPECT_TRUE(RunProcess(L"a", nullptr, std::wstring(8187, L'x').c_str()));
    EXPECT_EQ(commandLines.back().size(), 8191u);
    commandLines.clear();
    EXPECT_FALSE(RunProcess(L"a", nullptr, std::wstring(8188, L'x').c_str()));
    EXPECT_TRUE(commandLines.empty());
}

// On the browser's thread: ten seconds of attempts are worth it only for a file that a scanner may still hold.
TEST(RunProcess, TriesAgainOnlyWhileTheProgramIsHeld) {
    const TempFolder folder;
    const std::string program = folder / "program.exe", library = folder / "library.exe";
    SaveFile(program, SignedLoader("trusted.exe"));
    SaveFile(library, SignedLoader("trusted.dll"));
    const ScopedHandle held = OpenFileHandle(AnsiToWide(program).c_str(), GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(held);

    std::vector<DWORD> errors;
    DWORD faked = ERROR_SUCCESS;
    Replaced<decltype(CreateProcessW)> create("CreateProcessW", [&](auto... arguments) {
        if (faked != ERROR_SUCCESS) SetLastError(faked);
        const BOOL started = faked == ERROR_SUCCESS && create.Original(arguments...);
        errors.push_back(started ? ERROR_SUCCESS : GetLastError());
        return started;
    });
    Replaced<decltype(Sleep)> sleep("Sleep", [](DWORD) {});
    int shellCalls = 0;
    Replaced<decltype(ShellExecuteW)> shell("ShellExecuteW", [&](auto...) {
        ++shellCalls;
        return reinterpret_cast<HINSTANCE>(SE_ERR_FNF);
    });

    constexpr DWORD kElevationRequired = 740;  // which MinGW's headers lack
    // Wine cannot be brought to find a program for another machine, one that asks for elevation or a refused access, so
    // those are made up.
    const std::tuple<std::string, DWORD, DWORD, size_t> cases[] = {
        {folder / "missing.exe", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, 1},
        {library, ERROR_SUCCESS, ERROR_BAD_EXE_FORMAT, 1},
        {library, ERROR_EXE_MACHINE_TYPE_MISMATCH, ERROR_EXE_MACHINE_TYPE_MISMATCH, 1},
        {program, kElevationRequired, kElevationRequired, 1},
        {program, ERROR_SUCCESS, ERROR_SHARING_VIOLATION, 100},
        {program, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 100},
    };
    for (const auto& [path, fake, error, attempts] : cases) {
        SCOPED_TRACE(path + ' ' + std::to_string(error));
        errors.clear();
        shellCalls = 0;
        faked = fake;
        EXPECT_FALSE(RunProcess(AnsiToWide(path).c_str(), nullptr, nullptr));
        EXPECT_EQ(errors, std::vector<DWORD>(attempts, error));
        EXPECT_EQ(shellCalls, 1);
    }
}

TEST(Bitmap, IsNotMadeOfADamagedPicture) {
    const std::string icon = SampleIcon();
    const auto decode = [&](size_t size) {
        return CreateBitmapFromWebP(nullptr, reinterpret_cast<const uint8_t*>(icon.data()), size);
    };
    EXPECT_TRUE(decode(icon.size()));
    for (const size_t size : {size_t{0}, size_t{8}, icon.size() / 2}) EXPECT_FALSE(decode(size)) << size;
}

// No window shows more of a picture than the whole desktop, and a picture costs the page's process its pixels, and as
// much again while it is decoded.
TEST(Bitmap, IsNotMadeOfAPictureLargerThanTheDesktop) {
    const uint32_t width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const auto decodes = [](uint32_t across, uint32_t down) {
        const std::string picture = PlainPicture(across, down, 0x336699);
        return CreateBitmapFromWebP(nullptr, reinterpret_cast<const uint8_t*>(picture.data()), picture.size()) !=
               nullptr;
    };
    EXPECT_TRUE(decodes(width, height));
    for (const auto& [across, down] :
         {std::pair(width + 1, 1u), std::pair(1u, height + 1), std::pair(16384u, 16384u)}) {
        EXPECT_FALSE(decodes(across, down)) << across << " by " << down;
    }
}

TEST(ProductFolders, AreLowOnlyInsideAProtectedInternetExplorer) {
    ProtectedMode mode;
    ProductFolders folders;
    folders.LoadIEFrame();
    for (const bool inIE : {false, true}) {
        for (const bool isProtected : {false, true}) {
            folders.SetInIE(inIE);
            mode.on = isProtected;
            const ProductFolder folder = folders.GetProductFolder("p").value();
            EXPECT_EQ(folder.low, inIE && isProtected);
            EXPECT_EQ(folder.path, folder.low ? mode.LowProductFolder("p") : LocalProductFolder("p"));
        }
    }
}

TEST(ProductFolders, FallBackThroughTheWritableFoldersWithOneSeparatorEach) {
    ProtectedMode mode;
    ProductFolders folders;
    folders.LoadIEFrame();
    mode.refusedFolders = 2;
    mode.writableFolder = "C:\\low\\";
    EXPECT_EQ(folders.GetLowProductFolder("p")->path, "C:\\low\\tarngame\\p\\");
    mode.writableFolder += kLooksLikeSeparator;
    EXPECT_EQ(folders.GetLowProductFolder("")->path, mode.writableFolder + "\\tarngame\\");

    mode.refusedFolders = 3;
    char cache[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, cache, CSIDL_INTERNET_CACHE, TRUE));
    EXPECT_EQ(folders.GetLowProductFolder("p")->path, std::string(cache) + "\\Low\\tarngame\\p\\");
}

// The first would come from a Korean user name, the second from a Chinese one.
TEST(ProductFolders, AProfileThatTheCodePageCannotSpellIsReachedByItsShortName) {
    const std::wstring korean = L"C:\\kovtest\\\uD55C\uAD6D\uC5B4 \uC0AC\uC6A9\uC790",
                       chinese = L"C:\\kovtest\\\u738B\u8AA0";
    ASSERT_NE(AnsiToWide(WideToMultiByte(korean.c_str(), CP_ACP)), korean);
    std::wstring profile;
    Replaced<decltype(SHGetSpecialFolderPathW)> special("SHGetSpecialFolderPathW", [&](HWND, wchar_t* path, int, BOOL) {
        return wcscpy_s(path, MAX_PATH, profile.c_str()) == 0;
    });
    ProductFolders folders;
    for (const std::wstring& folder : {korean, chinese}) {
        profile = folder;
        folders.CreateDirectories(folder);
        const std::optional<ProductFolder> product = folders.GetLocalProductFolder("p");
        ASSERT_TRUE(product);
        EXPECT_EQ(product->path.find('?'), std::string::npos) << product->path;
        EXPECT_EQ(product->path == WideToMultiByte(folder.c_str(), CP_ACP) + "\\tarngame\\p\\", folder == chinese);
        folders.CreateDirectories(AnsiToWide(product->path));
        EXPECT_TRUE(RemoveDirectoryW((folder + L"\\tarngame\\p").c_str()));
        EXPECT_TRUE(RemoveDirectoryW((folder + L"\\tarngame").c_str()) && RemoveDirectoryW(folder.c_str()));
    }

    profile = korean;
    EXPECT_FALSE(folders.GetLocalProductFolder("p"));
    Page page;
    EXPECT_EQ(page.loader->StartGame("p", nullptr, "loader", ""), "");
    EXPECT_TRUE(RemoveDirectoryW(L"C:\\kovtest"));
}

TEST(ProductFolders, TakeOnlyNamesThatTheCodePageReadsWhole) {
    // The second is a Chinese name in UTF-8, whose last byte begins a character in code page 936.
    for (const char* name : {"a\x81", "\xE4\xB8\x89\xE5\x9B\xBD\xE5\xBF\x97", "..\x81", "a\x81/", "a\\b"}) {
        EXPECT_FALSE(IsSafeName(name)) << name;
    }
    for (const char* name : {"a.b", kLooksLikeSeparator, "\xCD\xF5\xD5\x5C"}) EXPECT_TRUE(IsSafeName(name)) << name;
}

// Each of the first would be no folder, or another one than it says: Windows refuses the character, drops the end, or
// opens a device.
TEST(ProductFolders, TakeOnlyNamesThatWindowsKeepsAsTheyAreForAFolderOfTheirOwn) {
    for (const char* name :
         {"a?b", "a*b",     "a|b",        "a<b",      "a>b",  "a\"b",    "a\tb",    "a\r\nb",   "a\x7F",
          "",    ".",       "...",        ". .",      " ",    "sample.", "sample ", "sample. ", "CON",
          "con", "NUL.txt", "Aux.tar.gz", "PRN .log", "COM1", "lpt9",    "Com0",    "CONIN$",   "conout$"}) {
        EXPECT_FALSE(IsSafeName(name)) << testing::PrintToString(name);
    }
    // "\xC8\xFD\xB9\xFA\xD6\xBE" is Chinese in code page 936.
    for (const char* name : {"a b", "v2.0 beta", ".profile", " a", "\xC8\xFD\xB9\xFA\xD6\xBE", "CONSOLE", "NULL",
                             "COM10", "LPT", "a CON", "CON1.txt", "xNUL.txt", "AUX_2"}) {
        EXPECT_TRUE(IsSafeName(name)) << testing::PrintToString(name);
    }
}

// A loader's name is judged with its extension behind it, which Windows keeps whatever blank or dot comes before.
TEST(ProductFolders, TakeALoaderNameAsTheFileThatItNames) {
    for (const char* name : {"", " ", ".", "loader ", "loader.", "loader. ", "\xC8\xFD\xB9\xFA\xD6\xBE"}) {
        EXPECT_TRUE(IsSafeFileName(name, ".exe")) << testing::PrintToString(name);
    }
    for (const char* name :
         {"CON", "CON ", "nul.", "com1.tar", "a?b", "a\tb", "..", "a..", "a\x81", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(IsSafeFileName(name, ".dll")) << testing::PrintToString(name);
    }
}

TEST(ProductFolders, AreMadeLevelByLevelThroughTheBroker) {
    ProtectedMode mode;
    ProductFolders folders;
    folders.LoadIEFrame();
    folders.CreateDirectories(L"C:\\kovtest/b\\");
    EXPECT_THAT(mode.brokeredFolders, ElementsAre(L"C:", L"C:\\kovtest", L"C:\\kovtest/b", L"C:\\kovtest/b\\"));
    EXPECT_TRUE(RemoveDirectoryW(L"C:\\kovtest\\b") && RemoveDirectoryW(L"C:\\kovtest"));
}

TEST(ProductFolders, DoNotSearchForIEFrame) {
    std::wstring loaded;
    Replaced<decltype(LoadLibraryExW)> load("LoadLibraryExW", [&](const wchar_t* path, auto...) {
        loaded += path;
        return nullptr;
    });
    ProductFolders folders;
    folders.LoadIEFrame();
    folders.LoadIEFrame();
    EXPECT_STRCASEEQ(WideToMultiByte(loaded.c_str(), CP_ACP).c_str(), "C:\\windows\\system32\\ieframe.dll");
    EXPECT_FALSE(folders.IsProtectedMode());
}

}  // namespace
}  // namespace Testing
