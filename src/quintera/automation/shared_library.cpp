// libquintera is the core library linked whole into a shared object: this
// file only gives the target a source of its own.
