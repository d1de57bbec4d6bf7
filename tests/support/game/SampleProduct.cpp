#include "tests/support/game/SampleProduct.h"

#include <windows.h>

#include <shlobj.h>
#include <wincrypt.h>

#include <random>
#include <stdexcept>

namespace Testing {
namespace {

std::string MustLoad(const std::string& path) {
    std::optional<std::string> content = LoadFile(path);
    if (!content) throw std::runtime_error("cannot read " + path);
    return std::move(*content);
}

const BYTE* AsWinBytes(std::string_view bytes) {
    return reinterpret_cast<const BYTE*>(bytes.data());
}

bool IsProjectPrefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix && LoadFile(std::string("Z:") + prefix + "/.ready");
}

}  // namespace

void TrustTestRoot() {
    if (!IsProjectPrefix()) throw std::runtime_error("the test root is trusted only under scripts/with-wine");
    const std::string root = MustLoad(SIGNED_FOLDER "root.der");
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    const bool added = store && CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, AsWinBytes(root),
                                                                 root.size(), CERT_STORE_ADD_USE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    if (!added) throw std::runtime_error("cannot add the test root");
}

std::string SignedLoader(const std::string& name) {
    return MustLoad(SIGNED_FOLDER + name);
}

std::string SampleIcon() {
    return MustLoad(SAMPLE_ICON);
}

std::string Base64Encode(std::string_view bytes) {
    std::string text(bytes.size() * 2 + 8, '\0');
    DWORD size = text.size();
    CryptBinaryToStringA(AsWinBytes(bytes), bytes.size(), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text.data(),
                         &size);
    return text.c_str();
}

std::string LoginParamWith(const std::string& pairs) {
    return Base64Encode("user=player&exts=" + Base64Encode("Login=success;" + pairs) + "&lang=zh");
}

std::string LoginParamFor(uint16_t port) {
    return LoginParamWith("UpdateServerAddress=127.0.0.1;UpdateServerPort=" + std::to_string(port) + ';');
}

std::string LocalProductFolder(const std::string& product) {
    char root[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, root, CSIDL_LOCAL_APPDATA, TRUE)) throw std::runtime_error("no profile");
    return std::string(root) + "\\tarngame\\" + (product.empty() ? "" : product + '\\');
}

std::string ReadPluginLog() {
    return LoadFile(LocalProductFolder("kovplayer") + "kovplayer3.log").value_or("");
}

SampleProduct::SampleProduct() : m_name("sample" + std::to_string(std::random_device()())) {
    TrustTestRoot();
    Put(kIcon, SampleIcon());
    PutOnDisk("loader.exe", SignedLoader("trusted.exe"));
    PutOnDisk("loader.dll", SignedLoader("trusted.dll"));
    Publish();
}

SampleProduct::~SampleProduct() {
    RemoveFolder(LocalProductFolder(m_name));
}

void SampleProduct::PutOnDisk(const std::string& name, std::string content) {
    Put(name, std::move(content), {.checkOut = CheckOut{.path = name}});
}

}  // namespace Testing
