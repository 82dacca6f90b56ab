// The single-player program has no search filter: every read open looks at
// the paks and the directories of the search path, so the filtered open of
// the other programs is not built into it.
