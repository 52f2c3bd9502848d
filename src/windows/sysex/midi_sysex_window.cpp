// The SysEx window and its probe.
