// A module built wholly from libraries still needs one source of its own; its entry
// symbol is pulled in by name at link time.
