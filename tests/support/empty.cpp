// Keeps the support library non-empty before any reference code is added.
