// The ids of the module's resources.
#pragma once

#define IDS_GAME_LOADING 3
#define IDS_GAME_FAILED 4
#define IDS_GAME_EXITED 5
