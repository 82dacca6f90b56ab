// Measures and switches shared by the sample game's menus.
#define ITEM_HEIGHT 36
#define ITEM_GAP 14
// The main menu offers to connect to an address.
#define MENU_CONNECT 1
