#pragma once

// The alert sounds the application ships, in the order Settings offers them. The sound
// generator, the build (which reads the X(...) lines to know the files it makes) and
// NamedSounds all take the names from here.
#define TELLWICK_SOUND_NAMES(X)                                                                    \
    X(Basso)                                                                                       \
    X(Blow)                                                                                        \
    X(Bottle)                                                                                      \
    X(Frog)                                                                                        \
    X(Funk)                                                                                        \
    X(Glass)                                                                                       \
    X(Hero)                                                                                        \
    X(Morse)                                                                                       \
    X(Ping)                                                                                        \
    X(Pop)                                                                                         \
    X(Purr)                                                                                        \
    X(Sosumi)                                                                                      \
    X(Submarine)                                                                                   \
    X(Tink)
