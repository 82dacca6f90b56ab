// The key-name tables: one row per named key, ended by a row without a
// name. The English names are the ones "bind" accepts and the configuration
// stores; the other four languages only label keys for the player, in the
// Latin-1 code page the fonts are drawn with.
#include "client/cl_local.h"

namespace {

// The joystick keys are named alike in every language.
const keyName_t joystickKeyNames[] = {
    {"JOY1", 185}, {"JOY2", 186}, {"JOY3", 187}, {"JOY4", 188}, {"JOY5", 189}, {"JOY6", 190}, {"JOY7", 191},
    {"JOY8", 192}, {"JOY9", 193}, {"JOY10", 194}, {"JOY11", 195}, {"JOY12", 196}, {"JOY13", 197},
    {"JOY14", 198}, {"JOY15", 199}, {"JOY16", 200}, {"JOY17", 201}, {"JOY18", 202}, {"JOY19", 203},
    {"JOY20", 204}, {"JOY21", 205}, {"JOY22", 206}, {"JOY23", 207}, {"JOY24", 208}, {"JOY25", 209},
    {"JOY26", 210}, {"JOY27", 211}, {"JOY28", 212}, {"JOY29", 213}, {"JOY30", 214}, {"JOY31", 215},
    {"JOY32", 216}, {"AUX1", 217}, {"AUX2", 218}, {"AUX3", 219}, {"AUX4", 220}, {"AUX5", 221}, {"AUX6", 222},
    {"AUX7", 223}, {"AUX8", 224}, {"AUX9", 225}, {"AUX10", 226}, {"AUX11", 227}, {"AUX12", 228},
    {"AUX13", 229}, {"AUX14", 230}, {"AUX15", 231}, {"AUX16", 232},
    {nullptr, 0},
};

// English (59 rows besides the joystick keys).
const keyName_t englishKeyNames[] = {
    {"TAB", 9}, {"ENTER", 13}, {"ESCAPE", 27}, {"SPACE", 32}, {"BACKSPACE", 127}, {"UPARROW", 132},
    {"DOWNARROW", 133}, {"LEFTARROW", 134}, {"RIGHTARROW", 135}, {"ALT", 136}, {"CTRL", 137}, {"SHIFT", 138},
    {"CAPSLOCK", 129}, {"F1", 145}, {"F2", 146}, {"F3", 147}, {"F4", 148}, {"F5", 149}, {"F6", 150},
    {"F7", 151}, {"F8", 152}, {"F9", 153}, {"F10", 154}, {"F11", 155}, {"F12", 156}, {"INS", 139},
    {"DEL", 140}, {"PGDN", 141}, {"PGUP", 142}, {"HOME", 143}, {"END", 144}, {"MOUSE1", 178}, {"MOUSE2", 179},
    {"MOUSE3", 180}, {"MOUSE4", 181}, {"MOUSE5", 182}, {"MWHEELUP", 184}, {"MWHEELDOWN", 183},
    {"KP_HOME", 160}, {"KP_UPARROW", 161}, {"KP_PGUP", 162},
    {"KP_LEFTARROW", 163}, {"KP_5", 164}, {"KP_RIGHTARROW", 165}, {"KP_END", 166}, {"KP_DOWNARROW", 167},
    {"KP_PGDN", 168}, {"KP_ENTER", 169}, {"KP_INS", 170}, {"KP_DEL", 171}, {"KP_SLASH", 172},
    {"KP_MINUS", 173}, {"KP_PLUS", 174}, {"KP_NUMLOCK", 175}, {"KP_STAR", 176}, {"KP_EQUALS", 177},
    {"PAUSE", 131}, {"SEMICOLON", 59}, {"COMMAND", 128},
    {nullptr, 0},
};

// French (58 rows besides the joystick keys).
const keyName_t frenchKeyNames[] = {
    {"TAB", 9}, {"ENTREE", 13}, {"ECHAP", 27}, {"ESPACE", 32}, {"RETOUR", 127}, {"HAUT", 132}, {"BAS", 133},
    {"GAUCHE", 134}, {"DROITE", 135}, {"ALT", 136}, {"CTRL", 137}, {"MAJ", 138}, {"VERRMAJ", 129},
    {"F1", 145}, {"F2", 146}, {"F3", 147}, {"F4", 148}, {"F5", 149}, {"F6", 150}, {"F7", 151}, {"F8", 152},
    {"F9", 153}, {"F10", 154}, {"F11", 155}, {"F12", 156}, {"INSER", 139}, {"SUPPR", 140}, {"PGBAS", 141},
    {"PGHAUT", 142}, {"ORIGINE", 143}, {"FIN", 144}, {"SOURIS1", 178}, {"SOURIS2", 179}, {"SOURIS3", 180},
    {"SOURIS4", 181}, {"SOURIS5", 182}, {"MOLETTEHT.", 184}, {"MOLETTEBAS", 183},
    {"PN_ORIGINE", 160}, {"PN_HAUT", 161}, {"PN_PGBAS", 162},
    {"PN_GAUCHE", 163}, {"PN_5", 164}, {"PN_DROITE", 165}, {"PN_FIN", 166}, {"PN_BAS", 167},
    {"PN_PGBAS", 168}, {"PN_ENTR", 169}, {"PN_INSER", 170}, {"PN_SUPPR", 171}, {"PN_SLASH", 172},
    {"PN_MOINS", 173}, {"PN_PLUS", 174}, {"PN_VERRNUM", 175}, {"PN_*", 176}, {"PN_EQUALS", 177},
    {"PAUSE", 131}, {"COMMAND", 128},
    {nullptr, 0},
};

// German (58 rows besides the joystick keys).
const keyName_t germanKeyNames[] = {
    {"TAB", 9}, {"EINGABETASTE", 13}, {"ESC", 27}, {"LEERTASTE", 32}, {"R\xDC" "CKTASTE", 127},
    {"PFEILT.AUF", 132}, {"PFEILT.UNTEN", 133}, {"PFEILT.LINKS", 134}, {"PFEILT.RECHTS", 135}, {"ALT", 136},
    {"STRG", 137}, {"UMSCHALLT", 138}, {"FESTSTELLT", 129}, {"F1", 145}, {"F2", 146}, {"F3", 147},
    {"F4", 148}, {"F5", 149}, {"F6", 150}, {"F7", 151}, {"F8", 152}, {"F9", 153}, {"F10", 154}, {"F11", 155},
    {"F12", 156}, {"EINFG", 139}, {"ENTF", 140}, {"BILD-AB", 141}, {"BILD-AUF", 142}, {"POS1", 143},
    {"ENDE", 144}, {"MAUS1", 178}, {"MAUS2", 179}, {"MAUS3", 180}, {"MAUS4", 181}, {"MAUS5", 182},
    {"MRADOBEN", 184}, {"MRADUNTEN", 183},
    {"ZB_POS1", 160}, {"ZB_PFEILT.AUF", 161}, {"ZB_BILD-AUF", 162}, {"ZB_PFEILT.LINKS", 163}, {"ZB_5", 164},
    {"ZB_PFEILT.RECHTS", 165}, {"ZB_ENDE", 166}, {"ZB_PFEILT.UNTEN", 167}, {"ZB_BILD-AB", 168},
    {"ZB_ENTER", 169}, {"ZB_EINFG", 170}, {"ZB_ENTF", 171}, {"ZB_SLASH", 172}, {"ZB_MINUS", 173},
    {"ZB_PLUS", 174}, {"ZB_NUM", 175}, {"ZB_*", 176}, {"ZB_EQUALS", 177}, {"PAUSE", 131}, {"COMMAND", 128},
    {nullptr, 0},
};

// Italian (59 rows besides the joystick keys).
const keyName_t italianKeyNames[] = {
    {"TAB", 9}, {"INVIO", 13}, {"ESC", 27}, {"SPAZIO", 32}, {"BACKSPACE", 127}, {"FRECCIASU", 132},
    {"FRECCIAGI\xD9", 133}, {"FRECCIASX", 134}, {"FRECCIADX", 135}, {"ALT", 136}, {"CTRL", 137},
    {"MAIUSC", 138}, {"BLOCMAIUSC", 129}, {"F1", 145}, {"F2", 146}, {"F3", 147}, {"F4", 148}, {"F5", 149},
    {"F6", 150}, {"F7", 151}, {"F8", 152}, {"F9", 153}, {"F10", 154}, {"F11", 155}, {"F12", 156},
    {"INS", 139}, {"CANC", 140}, {"PAGGI\xD9", 141}, {"PAGGSU", 142}, {"HOME", 143}, {"FINE", 144},
    {"MOUSE1", 178}, {"MOUSE2", 179}, {"MOUSE3", 180}, {"MOUSE4", 181}, {"MOUSE5", 182}, {"ROTELLASU", 184},
    {"ROTELLAGI\xD9", 183},
    {"TN_HOME", 160}, {"TN_FRECCIASU", 161}, {"TN_PAGGSU", 162}, {"TN_FRECCIASX", 163}, {"TN_5", 164},
    {"TN_FRECCIA_DX", 165}, {"TN_FINE", 166}, {"TN_FRECCIAGI\xD9", 167}, {"TN_PAGGI\xD9", 168},
    {"TN_INVIO", 169}, {"TN_INS", 170}, {"TN_CANC", 171}, {"TN_/", 172}, {"TN_-", 173}, {"TN_+", 174},
    {"TN_BLOCNUM", 175}, {"TN_*", 176}, {"TN_=", 177}, {"PAUSA", 131}, {"\xF2", 59}, {"COMMAND", 128},
    {nullptr, 0},
};

// Spanish (59 rows besides the joystick keys).
const keyName_t spanishKeyNames[] = {
    {"TABULADOR", 9}, {"INTRO", 13}, {"ESC", 27}, {"BARRA_ESPACIAD", 32}, {"RETROCESO", 127},
    {"CURSOR_ARRIBA", 132}, {"CURSOR_ABAJO", 133}, {"CURSOR_IZQDA", 134}, {"CURSOR_DERECHA", 135},
    {"ALT", 136}, {"CTRL", 137}, {"MAY\xDAS", 138}, {"BLOQ_MAY\xDAS", 129}, {"F1", 145}, {"F2", 146},
    {"F3", 147}, {"F4", 148}, {"F5", 149}, {"F6", 150}, {"F7", 151}, {"F8", 152}, {"F9", 153}, {"F10", 154},
    {"F11", 155}, {"F12", 156}, {"INSERT", 139}, {"SUPR", 140}, {"AV_P\xC1G", 141}, {"RE_P\xC1G", 142},
    {"INICIO", 143}, {"FIN", 144}, {"RAT\xD3N1", 178}, {"RAT\xD3N2", 179}, {"RAT\xD3N3", 180},
    {"RAT\xD3N4", 181}, {"RAT\xD3N5", 182}, {"RUEDA_HACIA_ARRIBA", 184}, {"RUEDA_HACIA_ABAJO", 183},
    {"INICIO(NUM)", 160},
    {"ARRIBA(NUM)", 161}, {"RE_P\xC1G(NUM)", 162}, {"IZQUIERDA(NUM)", 163}, {"5(NUM)", 164},
    {"DERECHA(NUM)", 165}, {"FIN(NUM)", 166}, {"ABAJO(NUM)", 167}, {"AV_P\xC1G(NUM)", 168},
    {"INTRO(NUM)", 169}, {"INS(NUM)", 170}, {"SUPR(NUM)", 171}, {"/(NUM)", 172}, {"-(NUM)", 173},
    {"+(NUM)", 174}, {"BLOQ_NUM", 175}, {"*(NUM)", 176}, {"INTRO(NUM)", 177}, {"PAUSA", 131},
    {"PUNTO_Y_COMA", 59}, {"COMANDO", 128},
    {nullptr, 0},
};

// Picks the table by the KEY_LANGUAGE value and never returns null, so NameIn can walk the result
// without a check. A further language needs its own table, ended by a null name like the others,
// and a case here.
const keyName_t *LanguageTable(int language) {
    switch (language) {
    case KEY_LANGUAGE_FRENCH: return frenchKeyNames;
    case KEY_LANGUAGE_GERMAN: return germanKeyNames;
    case KEY_LANGUAGE_ITALIAN: return italianKeyNames;
    case KEY_LANGUAGE_SPANISH: return spanishKeyNames;
    // English and every number without a case end up here. Key_NumberToName passes the integer
    // value of cl_language straight in, so an unknown setting gives English labels instead of a
    // failure.
    default: return englishKeyNames;
    }
}

// Linear search by key number in which the first matching row wins. The result points at a string
// literal in the table, so it stays valid for the whole run and must not be freed or written to.
const char *NameIn(const keyName_t *table, int key) {
    // The null name ends the walk, not the number 0 beside it. A table without that last row would
    // be read past its end.
    for (const keyName_t *row = table; row->name; row++)
        if (row->keynum == key) return row->name;
    // Null means only that this one table lacks the key. Key_TableName relies on it to go on to
    // the joystick table.
    return nullptr;
}

// The reverse of NameIn: finds the row by its text and gives the key number. It does not test name
// itself; Key_NameToNumber has already turned away null and empty names and handled single
// characters and the 0x form before it gets here.
int NumberIn(const keyName_t *table, const char *name) {
    // The comparison gives zero for equal strings, hence the negation.
    for (const keyName_t *row = table; row->name; row++)
        if (!Ko_strcmpnocase(name, row->name)) return row->keynum;
    // No row holds a negative number, so -1 cannot be mistaken for a key. Bind_f and Unbind_f test
    // for exactly this value before they use the number as an index into the key array.
    return -1;
}

}  // namespace

// Looks in the language's own table first, then in the shared joystick table. Null is a normal
// answer for a key with no row: 34, the double quote, is in neither table, so Key_NumberToName
// writes it as 0x22, which Key_NameToNumber turns back into 2 * 16 + 2 = 34.
const char *Key_TableName(int language, int key) {
    const char *name = NameIn(LanguageTable(language), key);
    // The language tables stop at 184 and the joystick rows run from 185 to 232, so no key is in
    // both. Key 185 misses in the Spanish table, for example, and comes back as JOY1 from here.
    return name ? name : NameIn(joystickKeyNames, key);
}

// Takes no language, because bindings are saved under English names and must read back the same
// whatever cl_language says. UPARROW gives 132, while the German label PFEILT.AUF for that same
// key gives -1.
int Key_TableNumber(const char *name) {
    const int key = NumberIn(englishKeyNames, name);
    // A miss in the English table is not final: JOY1 gives -1 there and 185 from the joystick
    // rows. If both miss, the -1 of the second search is passed on to the caller.
    return key != -1 ? key : NumberIn(joystickKeyNames, name);
}
