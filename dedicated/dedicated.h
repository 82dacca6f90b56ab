// The dedicated server's own services: what stands in for the client, and
// how the program learns that the operator asked it to stop.
#pragma once

// Registers the two client variables the dedicated server keeps
// (cl_shownet, cl_language); nothing else of a client exists.
void CL_NullInit();

// The game's data archives, for which a mounted pak named "pak0" stands in
// the lists a pure dedicated server publishes (the server itself never
// mounts them): their base names, their checksums, and their pure checksums
// under the checksum feed drawn last. Numbers are signed decimals separated
// by single spaces.
enum dataSetList_t { DATASET_NAMES, DATASET_SUMS, DATASET_PURE_SUMS };
const char *FS_DataSetList(dataSetList_t list);

// The checksum feed of the next map start: the feeds under which the data
// set's pure checksums are known, in an order shuffled once at the first map
// start of the process, then round and round.
unsigned FS_NextChecksumFeed();
