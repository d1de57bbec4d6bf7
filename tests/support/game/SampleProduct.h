// A product that can be played: the sample loader, signed, and an icon.
//
//     SampleProduct product;
//     ProductServer server(product);
//     StartGame(product.Name(), SampleProduct::kIcon, SampleProduct::kLoader, LoginParamFor(server.Port()));
//
// examples/loader/SampleLoader.cpp says which events the game sends and answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/Product.h"

namespace Testing {

// Makes this Wine prefix trust the root that the build has made. Call it before the process first checks a signature.
// Throws anywhere but in a prefix of scripts/with-wine.
void TrustTestRoot();

// The sample loader's bytes, by a file name that sign-loaders gives it: "trusted.exe", "unsigned.dll", ...
std::string SignedLoader(const std::string& name);
// A WebP picture, 192 pixels square.
std::string SampleIcon();
// A lossless WebP picture of one opaque colour, 0xRRGGBB, at most 16,384 pixels each way. Its file takes a few dozen
// bytes whatever its size, and `metadata` more bytes that a decoder skips.
std::string PlainPicture(uint32_t width, uint32_t height, uint32_t colour, size_t metadata = 0);

std::string Base64Encode(std::string_view bytes);
// Carries "Login=success;" and then `pairs`.
std::string LoginParamWith(const std::string& pairs);
// Names an update server on 127.0.0.1.
std::string LoginParamFor(uint16_t port);

// Where the plug-in keeps a product outside protected mode, or for an empty name the folder of all products. Ends
// with a backslash.
std::string LocalProductFolder(const std::string& product);
// The plug-in's log outside protected mode, which all programs of a prefix share.
std::string ReadPluginLog();

// Published from the start, under a name that no other has. Its local product folder goes with it.
class SampleProduct : public Product {
public:
    static constexpr const char* kIcon = "icon.webp";
    static constexpr const char* kLoader = "loader";

    // Calls TrustTestRoot.
    SampleProduct();
    ~SampleProduct();

    const std::string& Name() const { return m_name; }

    // For the next release: a file that is also written to the product folder, as "loader.exe" and "loader.dll" are.
    void PutOnDisk(const std::string& name, std::string content);

private:
    const std::string m_name;
};

}  // namespace Testing
