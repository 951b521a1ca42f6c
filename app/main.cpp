#include "app/player.h"

int main(int argc, char** argv) { return zoe::runPlayer(argc, argv); }
