import autoprefixer from "autoprefixer";
import tailwindcss from "tailwindcss";
import siblingSelectors from "./siblingSelectors.js";

export default {
  plugins: [tailwindcss(), siblingSelectors(), autoprefixer()],
};
