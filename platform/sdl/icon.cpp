// The window's icon: the PNG the program carries in itself
// (window_icon_png.cpp, made at build time from desktop/zoetron-48.png,
// itself made from the SVG icon), decoded with libpng, so that the icon
// needs no file looked up at run time and no SVG renderer.
#include <SDL.h>
#include <png.h>

#include "platform/sdl/sdl_platform.h"

namespace zoe::sdl {

extern const uint8_t kWindowIconPng[];
extern const size_t kWindowIconPng_size;

bool decodeWindowIcon(WindowIcon* icon) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, kWindowIconPng, kWindowIconPng_size) == 0)
        return false;
    image.format = PNG_FORMAT_RGBA;
    icon->width = static_cast<int>(image.width);
    icon->height = static_cast<int>(image.height);
    icon->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, icon->rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    return true;
}

void setWindowIcon(SDL_Window* window) {
    static WindowIcon icon;
    static const bool decoded = decodeWindowIcon(&icon);
    if (!decoded) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        icon.rgba.data(), icon.width, icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace zoe::sdl
