# Values given to the standalone wrapper are added here.
