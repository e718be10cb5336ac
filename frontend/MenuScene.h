// The main menu's pictures and 3D scene: the menu texture table, the menu
// objects, the layers' GL set-up, the 2D ornaments shared by the pages
// (waving side strips, drifting decor, the flag) and the 3D pieces the pages
// draw into their viewports: the world with the scooter, the game-type cards,
// the globe, the gallery camera, the golfer previews and their glow, the
// reflections and the course intro's flight over the clouds.
#ifndef ZIBRO_FRONTEND_MENUSCENE_H
#define ZIBRO_FRONTEND_MENUSCENE_H

#include "render/Texture.h"

constexpr int kMenuTextureCount = 68;
extern TextureRecord MenuTextures[kMenuTextureCount];

// Intro clouds: 7 by 7 clusters of up to 20 puffs from a 4 by 4 atlas.
constexpr int kCloudClusters = 7;
constexpr int kCloudPuffs = 20;
struct CloudCluster {
    float x, y, z;
    int puffs;  // n: the cluster has n + 1 puffs
    float dx[kCloudPuffs], dy[kCloudPuffs], dz[kCloudPuffs];
    int cell[kCloudPuffs];
    float spread;
};
extern float CloudAtlasCells[16][2];
extern CloudCluster IntroClouds[kCloudClusters][kCloudClusters];

// Fills the atlas cells and draws new clusters (the course intro's set-up).
void BuildIntroClouds();

// One textured quad of a 2D screen: (x1, y1) takes (u1, v1), (x2, y2) takes (u2, v2).
void DrawQuad2D(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2);

void BeginMenu2D();
void BeginMenu3D();
void DrawMenuSideStrips(int banner);
void DrawMenuDecor();
void DrawMenuFlag();
void DrawMenuImage(int x, int y, int n);
void DrawMenuImageScaled(float x, float y, int n, float s);
// The sky image across the 900 by 700 screen from y0 to y1, scrolled with
// MenuSpin; v runs from v0 at the top to v1 at the bottom.
void DrawMenuSky(float y0, float y1, float v0, float v1);

void DrawMainMenuScene();
void DrawMainReflection();
void DrawGameTypeCard(int x0, int k, int g);
void DrawGameTypeScooter();
void DrawCharacterGlow();
void DrawCharacterPreview(int x, int n);
void DrawWorldSelect(int mirror);
void DrawCourseReflection();
void DrawGalleryCamera();
void DrawIntroFlyover();
void DrawIntroClouds();
void DrawIntroGolfers();
void DrawIntroGolfer(int n);

#endif
