// Keeps the library non-empty until its first type lands.
