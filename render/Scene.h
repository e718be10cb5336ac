// Water, balls, golfer placement, the loading screen and the debug view.
#ifndef ZIBRO_RENDER_SCENE_H
#define ZIBRO_RENDER_SCENE_H

// Shows the wait picture before a long load.
void ShowWaitScreen();

#endif
