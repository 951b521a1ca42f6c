// Indexed PNG files: 8-bit palette indices with a 256-entry palette, so that
// the exact indices and colours can be read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zoe::ztr {

// Encodes `width` x `height` indices (row by row) with the 768-byte palette
// into `png`.
bool encodeIndexedPng(const uint8_t* pixels, uint32_t width, uint32_t height,
                      const uint8_t* palette768, std::vector<uint8_t>* png, std::string* error);
// Writes such a PNG file, whole or not at all.
bool writeIndexedPng(const std::string& path, const uint8_t* pixels, uint32_t width,
                     uint32_t height, const uint8_t* palette768, std::string* error);

// Encodes `width` x `height` pixels of three bytes (red, green, blue), row
// by row, into `png`.
bool encodeRgbPng(const uint8_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>* png,
                  std::string* error);

struct IndexedImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;   // width * height indices
    std::vector<uint8_t> palette;  // 3 bytes per entry, as stored
};
// Reads back an 8-bit palette PNG; false for anything else.
bool readIndexedPng(const std::string& path, IndexedImage* image, std::string* error);

}  // namespace zoe::ztr
