// Shared by the three tools.
