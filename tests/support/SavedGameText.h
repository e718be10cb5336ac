// A complete saved game in the game's own text format, for tests that need
// one on disk without a running game: player 1 alone, aiming on a hole of a
// course with the ball at the given place, nothing scored yet.
#ifndef ZIBRO_TESTS_SUPPORT_SAVEDGAMETEXT_H
#define ZIBRO_TESTS_SUPPORT_SAVEDGAMETEXT_H

#include <cstdio>
#include <string>

inline std::string SavedGameText(int hole, int course, float x, float y, float z) {
    char line[160];
    std::string s = "Zibro mini Zezu save file zivizaRavav \nShoot_Angle \t 0.000000\nstrokeforce \t 0.000000\n";
    std::snprintf(line, sizeof line, "CurrentHOLE \t %d\nCurrent_theme \t %d\nGameType \t 1\nCurrentPlayer \t 1\n",
                  hole, course);
    s += line;
    std::snprintf(line, sizeof line, "BallPosition \t %f %f %f\n", static_cast<double>(x), static_cast<double>(y),
                  static_cast<double>(z));
    s += line;
    for (const char* list : {"Player_Active", "Player_Played", "Player_Done", "Player_Strikes", "Player_Strikes_Left"})
        for (int p = 1; p <= 4; p++) {
            const bool active = p == 1 && std::string(list) == "Player_Active";
            std::snprintf(line, sizeof line, "%s[%d] \t %d\n", list, p, active ? 1 : 0);
            s += line;
        }
    for (int p = 1; p <= 4; p++) {
        std::snprintf(line, sizeof line, "ScoreTable[%d] \t", p);
        s += line;
        for (int h = 1; h <= 18; h++) s += " 30";
        s += "\n";
    }
    for (int p = 1; p <= 4; p++) {
        std::snprintf(line, sizeof line, "Player_PREV%d \t %f %f %f\n", p, static_cast<double>(x),
                      static_cast<double>(y), static_cast<double>(z));
        s += line;
    }
    for (int i = 0; i < 15; i++) {
        std::snprintf(line, sizeof line, "Star_a%02d \t 0.000000\n", i);
        s += line;
    }
    return s + " \n";
}

#endif
