# Binary data (fonts) is added here.
