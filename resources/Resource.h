// The ids of the module's resources.
#pragma once

#define IDS_KOVPLAYER3 1
#define IDS_KOVPLAYER3_PPG 2
#define IDS_GAME_LOADING 3
#define IDS_GAME_FAILED 4
#define IDS_GAME_EXITED 5
#define IDS_KOVPLAYER3_PPG_CAPTION 200

#define IDB_KOVPLAYER3 1
#define IDD_PROPPAGE_KOVPLAYER3 200
