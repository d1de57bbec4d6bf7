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

std::string LittleEndian32(uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// Fills bytes from their lowest bit up, as the lossless format reads them.
class BitWriter {
public:
    void Put(uint32_t value, int count) {
        for (int bit = 0; bit < count; ++bit, ++m_used) {
            if (m_used % 8 == 0) m_bytes.push_back('\0');
            m_bytes.back() = static_cast<char>(m_bytes.back() | ((value >> bit) & 1) << (m_used % 8));
        }
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    int m_used = 0;
};

std::string Chunk(std::string_view type, std::string data) {
    if (data.size() % 2) data += '\0';
    return std::string(type) + LittleEndian32(data.size()) + data;
}

}  // namespace

// Each of the five prefix codes has a single symbol, so that no pixel takes a bit.
std::string PlainPicture(uint32_t width, uint32_t height, uint32_t colour, size_t metadata) {
    BitWriter bits;
    bits.Put(0x2F, 8);  // the signature
    bits.Put(width - 1, 14);
    bits.Put(height - 1, 14);
    bits.Put(0, 1 + 3);      // no alpha, version 0
    bits.Put(0, 1 + 1 + 1);  // no transform, no colour cache, one group of prefix codes
    const uint32_t green = colour >> 8 & 0xFF, red = colour >> 16 & 0xFF, blue = colour & 0xFF, alpha = 0xFF;
    for (const uint32_t symbol : {green, red, blue, alpha, 0u}) {
        bits.Put(1, 1);  // a simple code
        bits.Put(0, 1);  // of one symbol
        bits.Put(1, 1);  // written in eight bits
        bits.Put(symbol, 8);
    }
    // With room for the reader to look ahead.
    std::string chunks = Chunk("VP8L", bits.Bytes() + std::string(8, '\0'));
    if (metadata > 0) {
        constexpr char kHasXmp = 0x04;
        const std::string extended = std::string{kHasXmp, 0, 0, 0} + LittleEndian32(width - 1).substr(0, 3) +
                                     LittleEndian32(height - 1).substr(0, 3);
        chunks = Chunk("VP8X", extended) + chunks + Chunk("XMP ", std::string(metadata, ' '));
    }
    return "RIFF" + LittleEndian32(4 + chunks.size()) + "WEBP" + chunks;
}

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
