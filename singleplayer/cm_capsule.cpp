// The single-player program has no capsule-against-capsule collision: its
// temporary capsule model is traced as the box of its bounds (CM_RunTrace),
// so none of the multiplayer programs' capsule routines is built into it.
