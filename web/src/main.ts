// Temporary entry until the application shell exists: builds the window skeleton.
import { buildSkeleton } from './skeleton/skeleton';

const app = document.getElementById('app');
if (app !== null) buildSkeleton(app);
