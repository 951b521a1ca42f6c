// Pieces of the headless platform that reset() puts back to power-on.
#pragma once

namespace zoe::headless::detail {

void resetVideo();
void resetKeyboard();
void resetExpandedMemory();
void resetSound();
void resetHeap();
void resetFiles();
void resetMessages();

}  // namespace zoe::headless::detail
