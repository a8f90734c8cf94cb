# Sources of the components unit are added here.
