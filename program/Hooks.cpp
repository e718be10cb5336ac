/*
 * Hands concrete functions to the lower layers through function hooks.
 */
#include "program/Hooks.h"

#include "frontend/HttpClient.h"
#include "game/Scores.h"
#include "render/DrawingHooks.h"

void InstallLayerHooks() {
    InstallDrawingHooks();
    SendScoresOnline = StartOnlineScores;
}
