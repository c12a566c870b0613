/* A 32-bit executable: the porting tool reads 64-bit images only. */
int port_sample_main32(void) { return 7; }
