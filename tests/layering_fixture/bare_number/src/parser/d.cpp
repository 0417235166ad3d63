// An error number without its name.
int Parse() { return in.Fail(101); }
