// Seeded choices for the campaign: one seed replays the same rounds, faults and kill moments.
import { uniformInt } from "pure-rand/distribution/uniformInt";
import { xoroshiro128plus } from "pure-rand/generator/xoroshiro128plus";

export class Random {
  private readonly rng;

  constructor(seed: number) {
    this.rng = xoroshiro128plus(seed);
  }

  /** A whole number from `from` to `to`, both included. */
  int(from: number, to: number): number {
    return uniformInt(this.rng, from, to);
  }

  /** True with probability `p` (to the nearest thousandth). */
  chance(p: number): boolean {
    return this.int(1, 1000) <= Math.round(p * 1000);
  }

  pick<T>(choices: readonly T[]): T {
    return choices[this.int(0, choices.length - 1)];
  }

  /** One of `choices`, each as likely as its weight. */
  weighted<T>(choices: readonly (readonly [T, number])[]): T {
    const total = choices.reduce((sum, [, weight]) => sum + weight, 0);
    let ticket = this.int(1, total);
    for (const [choice, weight] of choices) {
      ticket -= weight;
      if (ticket <= 0) return choice;
    }
    return choices[choices.length - 1][0];
  }
}
